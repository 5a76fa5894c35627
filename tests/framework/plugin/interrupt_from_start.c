/* Preloaded into a plugin process by its tests: interrupts it from the first moment its
 * libraries are initialised (before the executable's own static initialisers and main) until it
 * ends, as a Ctrl-C to the host's process group may reach a plugin at any moment of its life. */
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

static void* KeepInterrupting(void* unused) {
  (void)unused;
  const struct timespec pause = {0, 100 * 1000};
  for (;;) {
    kill(getpid(), SIGINT);
    nanosleep(&pause, NULL);
  }
  return NULL;
}

__attribute__((constructor)) static void InterruptFromStart(void) {
  kill(getpid(), SIGINT);
  pthread_t thread;
  if (pthread_create(&thread, NULL, KeepInterrupting, NULL) == 0) pthread_detach(thread);
}
