/* A read() that first waits until its descriptor can be read, in the call
 * that TYNNYRI_WAIT_CALL names (poll, ppoll, select, pselect6, epoll_wait,
 * epoll_pwait or epoll_pwait2), as a program that waits on its input before
 * each read does. Loaded into the program with LD_PRELOAD, for the tests
 * that show the tests tell such a program waiting for input from a stuck
 * one. TYNNYRI_WAIT_ON says on what it waits:
 *   input     (or unset) the descriptor about to be read, for reading
 *   own-pipe  a pipe of its own that nothing is ever written to: it hangs
 *   writing   the descriptor about to be read, for writing only, which the
 *             read end of a pipe never is: it hangs
 *   timed     the descriptor about to be read, for reading, for a day at
 *             the most, again and again
 * Each call is made by its own number, so that the program sleeps in just
 * that call, whatever the C library would make of the function. With
 * TYNNYRI_WAIT_CALL=each, each read waits in the next of the calls this
 * machine has, starting from one that the process id picks, so that a run
 * of many dialogues meets every call at every point of the dialogue. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/syscall.h>
#include <unistd.h>

static void fail(const char *what) {
    fprintf(stderr, "wait_then_read: %s\n", what);
    _exit(125);
}

static long wait_in(const char *call, int fd, int writing, int timed) {
    const short events = writing ? POLLOUT : POLLIN;
    struct pollfd polled = {fd, events, 0};
    fd_set set;
    FD_ZERO(&set);
    if (fd >= FD_SETSIZE)
        fail("a descriptor too large for select");
    FD_SET(fd, &set);
    fd_set *readable = writing ? NULL : &set, *writable = writing ? &set : NULL;
    const size_t signals = sizeof(long);  /* the kernel's signal set, which no mask is given in */
    const int ms = timed ? 86400000 : -1;
    struct timespec day = {86400, 0}, *at = timed ? &day : NULL;
    struct timeval day_in_select = {86400, 0}, *in_select = timed ? &day_in_select : NULL;
    if (strcmp(call, "poll") == 0) {
#ifdef SYS_poll
        return syscall(SYS_poll, &polled, 1, ms);
#endif
    } else if (strcmp(call, "ppoll") == 0) {
        return syscall(SYS_ppoll, &polled, 1, at, NULL, signals);
    } else if (strcmp(call, "select") == 0) {
#ifdef SYS_select
        return syscall(SYS_select, fd + 1, readable, writable, NULL, in_select);
#endif
    } else if (strcmp(call, "pselect6") == 0) {
        return syscall(SYS_pselect6, fd + 1, readable, writable, NULL, at, NULL);
    } else if (strncmp(call, "epoll_", 6) == 0) {
        const int epoll = epoll_create1(EPOLL_CLOEXEC);
        if (epoll < 0)
            fail("no epoll instance");
        struct epoll_event event = {.events = writing ? EPOLLOUT : EPOLLIN, .data.fd = fd};
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            const int error = errno;
            close(epoll);
            if (error == EPERM)  /* a file, which is always ready */
                return 1;
            fail("epoll_ctl failed");
        }
        long got = -1;
        if (strcmp(call, "epoll_wait") == 0) {
#ifdef SYS_epoll_wait
            got = syscall(SYS_epoll_wait, epoll, &event, 1, ms);
#else
            fail("no epoll_wait on this machine");
#endif
        } else if (strcmp(call, "epoll_pwait") == 0) {
            got = syscall(SYS_epoll_pwait, epoll, &event, 1, ms, NULL, signals);
        } else if (strcmp(call, "epoll_pwait2") == 0) {
            got = syscall(SYS_epoll_pwait2, epoll, &event, 1, at, NULL, signals);
        } else {
            fail("TYNNYRI_WAIT_CALL names no call it knows");
        }
        const int error = errno;
        close(epoll);
        errno = error;
        return got;
    }
    fail("TYNNYRI_WAIT_CALL names no call it knows, or none of this machine");
    return -1;
}

static const char *const calls[] = {
    "ppoll", "pselect6", "epoll_pwait", "epoll_pwait2",
#if defined(SYS_poll) && defined(SYS_select) && defined(SYS_epoll_wait)
    "poll", "select", "epoll_wait",
#endif
};

ssize_t read(int fd, void *buffer, size_t size) {
    const char *call = getenv("TYNNYRI_WAIT_CALL");
    const char *on = getenv("TYNNYRI_WAIT_ON");
    if (!call)
        fail("TYNNYRI_WAIT_CALL is not set");
    if (strcmp(call, "each") == 0) {
        static unsigned next;
        static int started;
        const unsigned count = sizeof calls / sizeof calls[0];
        if (!started) {
            next = (unsigned)getpid() % count;
            started = 1;
        }
        call = calls[next++ % count];
    }
    int waited = fd, writing = 0, timed = 0;
    if (on && strcmp(on, "own-pipe") == 0) {
        int ends[2];
        if (pipe(ends) != 0)
            fail("no pipe");
        waited = ends[0];
    } else if (on && strcmp(on, "writing") == 0) {
        writing = 1;
    } else if (on && strcmp(on, "timed") == 0) {
        timed = 1;
    } else if (on && *on && strcmp(on, "input") != 0) {
        fail("TYNNYRI_WAIT_ON is none of input, own-pipe, writing and timed");
    }
    const int saved = errno;
    long ready;
    while ((ready = wait_in(call, waited, writing, timed)) <= 0) {
        if (ready < 0 && errno != EINTR)
            fail("the wait failed");
    }
    errno = saved;
    return syscall(SYS_read, fd, buffer, size);
}
