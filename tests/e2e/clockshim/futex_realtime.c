/* Preloaded before libfaketime into a plugin that the end-to-end tests run as another machine,
 * whose wall clock is off the true one. libfaketime moves what the process reads of the wall
 * clock, not the kernel's: a futex wait until a moment of that clock (FUTEX_WAIT_BITSET with
 * FUTEX_CLOCK_REALTIME, which abseil's and so gRPC's timed waits use, through syscall()) would
 * end at once on a clock behind the true one, and the threads that wait so would spin, or wait
 * far too long on a clock ahead. The wait's moment is moved back onto the kernel's clock here:
 * the process waits as long as it asked to, and reads the clock libfaketime gives it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/syscall.h>
#include <time.h>

typedef long (*SyscallFn)(long, ...);

static SyscallFn RealSyscall(void) {
  static SyscallFn real;
  if (real == NULL) real = (SyscallFn)dlsym(RTLD_NEXT, "syscall");
  return real;
}

/* The process's wall clock (libfaketime's) less the kernel's, in nanoseconds. */
static long long Offset(SyscallFn real) {
  struct timespec faked, kernel;
  if (clock_gettime(CLOCK_REALTIME, &faked) != 0 ||
      real(SYS_clock_gettime, (long)CLOCK_REALTIME, &kernel) != 0) {
    return 0;
  }
  return (faked.tv_sec - kernel.tv_sec) * 1000000000LL + (faked.tv_nsec - kernel.tv_nsec);
}

long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  SyscallFn real = RealSyscall();
  const int op = (int)a[1];
  const struct timespec* until = (const struct timespec*)a[3];
  if (number == SYS_futex && until != NULL && (op & FUTEX_CLOCK_REALTIME) != 0 &&
      ((op & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET || (op & FUTEX_CMD_MASK) == FUTEX_WAIT_REQUEUE_PI)) {
    const long long at = until->tv_sec * 1000000000LL + until->tv_nsec - Offset(real);
    struct timespec moved = {.tv_sec = at / 1000000000LL, .tv_nsec = at % 1000000000LL};
    if (moved.tv_nsec < 0) {
      moved.tv_nsec += 1000000000LL;
      moved.tv_sec -= 1;
    }
    return real(number, a[0], a[1], a[2], (long)&moved, a[4], a[5]);
  }
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
