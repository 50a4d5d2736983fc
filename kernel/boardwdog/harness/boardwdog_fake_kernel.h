/*
 * The kernel as boardwdog.c sees it, played in user space: the names the
 * module uses, declared with the harness behind them (fake registers, a
 * fake clock that the sleeps advance, and a stop request set for a moment
 * of that clock). Included by boardwdog.c when it is not built by kbuild.
 */
#ifndef BOARDWDOG_FAKE_KERNEL_H
#define BOARDWDOG_FAKE_KERNEL_H

#include <errno.h>
#include <limits.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define __init
#define __exit
#define __iomem
#define MODULE_LICENSE(text) extern const char bwd_fake_license[]
#define MODULE_DESCRIPTION(text) extern const char bwd_fake_description[]
/* The module's entry and exit, reachable by the harness. */
#define module_init(fn) int (*const bwd_fake_module_init)(void) = fn
#define module_exit(fn) void (*const bwd_fake_module_exit)(void) = fn

/* The level prefix as 2.6.32 writes it. */
#define BWD_LEVEL(n) "<" #n ">"

struct task_struct;
struct task_struct *kthread_create(int (*threadfn)(void *data), void *data, const char *name);
int wake_up_process(struct task_struct *task);
int kthread_stop(struct task_struct *task);
int kthread_should_stop(void);
#define IS_ERR(ptr) ((unsigned long)(const void *)(ptr) >= (unsigned long)-4095)

#define TASK_RUNNING 0
#define TASK_INTERRUPTIBLE 1
#define MAX_SCHEDULE_TIMEOUT LONG_MAX
void set_current_state(int state);
#define __set_current_state(state) set_current_state(state)
long schedule_timeout(long timeout);
/* One jiffy is one millisecond of the fake clock. */
unsigned long msecs_to_jiffies(unsigned int ms);
void msleep(unsigned int ms);

void *omap_ioremap(unsigned long phys, size_t size, unsigned int type);
void omap_iounmap(void *addr);
unsigned char readb(const volatile void *addr);
void writeb(unsigned char value, volatile void *addr);

int printk(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* BOARDWDOG_FAKE_KERNEL_H */
