/* Counts heap allocations of a program, for the allocation test. Preloaded
 * (LD_PRELOAD) into the real binary, it takes the place of the malloc family
 * and, from the moment main is entered, writes one line per allocation to the
 * file named by KYX_HEAP_LOG: what was asked for and where from. The first
 * line, "main", shows that the shim was there at all. Nothing is counted
 * before main (the C and C++ run-times set themselves up there). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void __libc_free(void* pointer);
extern void* __libc_memalign(size_t alignment, size_t size);

static int log_fd = -1;
static int logging = 0; /* a line is being written: anything it allocates is not logged again */

static void log_text(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t n = write(log_fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= (size_t)n;
    }
}

static void log_allocation(const char* what, size_t size, void* caller) {
    if (log_fd < 0 || logging) return;
    logging = 1;
    const int saved_errno = errno;
    Dl_info info;
    char line[512];
    if (dladdr(caller, &info) != 0 && info.dli_fname != NULL) {
        snprintf(line, sizeof line, "%s %zu from %s+0x%lx (%s)\n", what, size, info.dli_fname,
                 (unsigned long)((uintptr_t)caller - (uintptr_t)info.dli_fbase),
                 info.dli_sname != NULL ? info.dli_sname : "?");
    } else {
        snprintf(line, sizeof line, "%s %zu from %p\n", what, size, caller);
    }
    log_text(line);
    errno = saved_errno;
    logging = 0;
}

#define CALLER __builtin_extract_return_addr(__builtin_return_address(0))

void* malloc(size_t size) {
    log_allocation("malloc", size, CALLER);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    log_allocation("calloc", count * size, CALLER);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    log_allocation("realloc", size, CALLER);
    return __libc_realloc(pointer, size);
}

void* reallocarray(void* pointer, size_t count, size_t size) {
    log_allocation("reallocarray", count * size, CALLER);
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(pointer, count * size);
}

void free(void* pointer) { __libc_free(pointer); }

void* memalign(size_t alignment, size_t size) {
    log_allocation("memalign", size, CALLER);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    log_allocation("aligned_alloc", size, CALLER);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    log_allocation("posix_memalign", size, CALLER);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == NULL) return ENOMEM;
    *result = pointer;
    return 0;
}

void* valloc(size_t size) {
    log_allocation("valloc", size, CALLER);
    return __libc_memalign((size_t)sysconf(_SC_PAGESIZE), size);
}

void* pvalloc(size_t size) {
    log_allocation("pvalloc", size, CALLER);
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return __libc_memalign(page, (size + page - 1) / page * page);
}

/* main, entered through the C library's start routine: the log opens, and
 * counting begins. */
typedef int (*main_function)(int, char**, char**);
static main_function program_main;

static int counted_main(int argc, char** argv, char** envp) {
    const char* name = getenv("KYX_HEAP_LOG");
    if (name != NULL) log_fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log_fd >= 0) log_text("main\n");
    return program_main(argc, argv, envp);
}

typedef int (*start_function)(main_function, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);

int __libc_start_main(main_function main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
    start_function start;
    void* found = dlsym(RTLD_NEXT, "__libc_start_main");
    memcpy(&start, &found, sizeof start); /* dlsym's object pointer, as the function it is */
    program_main = main;
    return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
