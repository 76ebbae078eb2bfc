#pragma once

#include <filesystem>
#include <string_view>

namespace tokvane::AtomicFile {

// The modes a file is written with, before the umask takes its bits away
// as it does from any file a program creates: anyone may read it as far as
// the umask allows, or only its owner, whatever the umask.
inline constexpr std::filesystem::perms sharedMode = std::filesystem::perms(0666);
inline constexpr std::filesystem::perms privateMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Writes `bytes` to `path` so that a reader sees either the old file or the
// new one, never a part: a temporary file in the same folder, fsync, rename,
// then fsync of the folder. Creates missing parent folders. The file gets
// `mode` less the umask, whatever mode the old one had. Throws
// std::system_error on failure, leaving the old file as it was.
void write(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms mode);
// As above, with sharedMode.
void write(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` to `to` unless something is at `to` already: false then, and
// nothing moved. On a file system that cannot refuse to replace in a rename,
// a hard link takes the new name and the old one goes after it. Other
// failures throw std::system_error.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tokvane::AtomicFile
