#pragma once

// The locking rules of a class, written where the compiler checks them:
// clang's thread-safety analysis (-Wthread-safety) proves that every member
// marked GUARDED_BY(m) is touched only while m is held, that a function
// marked REQUIRES(m) is only called with m held, and that whatever takes a
// lock lets it go. Other compilers see nothing: the macros expand to nothing.
//
//   CAPABILITY("mutex")    on a lock type
//   SCOPED_CAPABILITY      on a type that holds a lock for its scope
//   GUARDED_BY(m)          on a member read and written only under m
//   PT_GUARDED_BY(m)       on a pointer whose target is used only under m
//   REQUIRES(m)            on a function its caller calls holding m
//   EXCLUDES(m)            on a function that takes m itself
//   ACQUIRE(m) / RELEASE(m) on functions that take or let go of m
//   NO_THREAD_SAFETY_ANALYSIS  on a function the analysis cannot follow,
//                          with a comment saying why it is right

#if defined(__clang__)
#define TOKVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TOKVANE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TOKVANE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TOKVANE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TOKVANE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TOKVANE_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TOKVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TOKVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TOKVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TOKVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TOKVANE_THREAD_ANNOTATION(no_thread_safety_analysis)
