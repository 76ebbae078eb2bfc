# One entry for set-up, build and tests on a fresh Debian 12 machine (as root).
.PHONY: test build deps test-deps bench clean run screenshots install uninstall

# Installs the test tools too (scripts/install-deps --test); nothing else does.
test: test-deps
	scripts/test-all

# What building, running and installing the programs need.
deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

# The test suites and the benchmarks are configured only once their libraries
# are installed (make test installs them), so that building, running and
# installing the programs need no test tool.
SUITES = $(shell [ -e /usr/include/gtest/gtest.h ] && [ -e /usr/include/benchmark/benchmark.h ] && echo ON || echo OFF)
CONFIGURE = cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOKVANE_BUILD_TESTS=$(SUITES) -DTOKVANE_BUILD_BENCH=$(SUITES)

# The processor time a first build of the programs takes (minutes, measured
# on Debian 12 without ccache): make run and make install say, when they
# begin one, about how long it takes on this machine's cores.
RUN_BUILD_MINUTES = 17
INSTALL_BUILD_MINUTES = 14
first_build = echo "make $(1): a first build takes about $$(( $(2) / $$(nproc) + 1 )) minutes on this machine's" \
  "$$(nproc) cores; later ones build only what changed"

build: deps
	$(CONFIGURE)
	cmake --build build -j$$(nproc)

bench: test-deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTOKVANE_BUILD_TESTS=OFF
	cmake --build build-release -j$$(nproc)

clean:
	rm -rf build build-clang build-asan build-tsan build-fuzz build-release build-install

# Builds the programs it starts, and only those (tokvane, the tray program
# and its security helper beside it), in build/; then starts the tray program
# in this session (xcb when DISPLAY is set and no platform was chosen).
run: deps
	$(CONFIGURE)
	@[ -x build/bin/tokvane ] || $(call first_build,run,$(RUN_BUILD_MINUTES))
	cmake --build build -j$$(nproc) --target tokvane
	@if [ -n "$$DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then export QT_QPA_PLATFORM=xcb; fi; \
	  exec build/bin/tokvane

# Renders every window, tab and state, light and dark, into docs/screenshots/,
# in a session of its own so that the user's desktop, fonts.conf and Qt
# settings leave no mark on them; then the limit notifications as a real
# notification server (dunst) draws them, taken by their desktop test.
screenshots: test-deps build
	scripts/private-session build/bin/tokvane-screenshots docs/screenshots
	TOKVANE_SCREENSHOT_DIR=$(CURDIR)/docs/screenshots scripts/test-desktop build -R NotificationsOnDesktop

# make install [PREFIX=/usr/local] [DESTDIR=...]: what the install rules
# install (cmake/InstalledPrograms.cmake): tokvane, tokvane-tray and
# tokvane-security beside them, tokvane-widgets and tokvane-headless in bin/
# (the target installed-programs, which builds them and nothing else); the
# menu entries (the tray program's with the tokvane: address scheme, and
# "Tokvane Widgets"), the D-Bus service file, the headless engine's systemd
# user unit, the icons, tokvane(1) and the shell completions. It builds in
# build-install/, a folder of its own, so that what `sudo make install`
# leaves owned by root never stands in the way of `make run` or `make build`
# in build/, whichever comes first; and without debugging information, which
# the installed programs would not keep (they are stripped: 7 MB, not
# 250 MB), so that the build takes less time.
PREFIX ?= /usr/local
INSTALL_BUILD = build-install
NO_DEBUG_INFO = -O2 -DNDEBUG
install: deps
	cmake -S . -B $(INSTALL_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOKVANE_BUILD_TESTS=OFF \
	  -DTOKVANE_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(NO_DEBUG_INFO)" \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(NO_DEBUG_INFO)" -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	@[ -x $(INSTALL_BUILD)/bin/tokvane ] || $(call first_build,install,$(INSTALL_BUILD_MINUTES))
	cmake --build $(INSTALL_BUILD) -j$$(nproc) --target installed-programs
	scripts/install $(INSTALL_BUILD)

# make uninstall [DESTDIR=...]: removes every file make install put in place
# (the prefix is the one make install was given), the folders it made, now
# empty, and the tokvane: address scheme's entry with them (the desktop's
# cache goes too when the install made it); the user's ledger, settings and
# autostart entries stay (see the README).
uninstall:
	scripts/uninstall $(INSTALL_BUILD)
