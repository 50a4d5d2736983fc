/*
 * boardwdog: keeps the carrier board's serial UART alive. The UART (a
 * 16550-compatible port of the SMSC SCH3114 beside the Qseven module) loses
 * its OUT2 modem-control bit now and then, and with it its interrupts; one
 * kernel thread looks at the bit every 200 ms and, when it reads clear,
 * writes the modem-control and FIFO-control registers back to their working
 * values and reads the status registers, which clears what is pending.
 *
 * The thread waits a minute after loading before it touches anything, so
 * that the system it watches has set the port up. Nothing here is fatal:
 * a thread that cannot start refuses the load, a window that cannot be
 * mapped leaves the module loaded and idle.
 *
 * This one file is built twice: by kbuild into the module, and into a
 * user-space harness whose fake kernel (harness/) plays the registers, the
 * clock and the stop request, since the module can be loaded only on the
 * board.
 */
#ifdef __KERNEL__
#include <linux/delay.h>
#include <linux/err.h>
#include <linux/io.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/sched.h>

#include "boardwdog_compat.h"
#else
#include "boardwdog_fake_kernel.h"
#endif

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Serial watchdog of the SMSC SCH3114 UART on the Qseven core module's carrier board");

#define BWD_ALERT BWD_LEVEL(1)
#define BWD_INFO BWD_LEVEL(6)

/* The register window of the UART, and the UART's registers in it: byte
 * registers 2 bytes apart from 0x7F0 (16550 register n at 0x7F0 + 2n). */
#define BWD_WINDOW_BASE 0x19000000UL
#define BWD_WINDOW_SIZE 0x800
#define BWD_REG(n) (0x7F0 + 2 * (n))
#define BWD_IIR_FCR BWD_REG(2)
#define BWD_MCR BWD_REG(4)
#define BWD_LSR BWD_REG(5)
#define BWD_MSR BWD_REG(6)

#define BWD_MCR_OUT2 0x08
#define BWD_MCR_WORKING 0x09 /* OUT2 and DTR */
#define BWD_FCR_WORKING 0x07 /* FIFOs on, both cleared */

#define BWD_START_DELAY_MS 60000
#define BWD_PASS_MS 200
#define BWD_STATUS_READS 10
#define BWD_STATUS_READ_GAP_MS 5

static struct task_struct *wd;
static void __iomem *ioreg_base_addr;
static void __iomem *ioreg_addr;

static void kerror(const char *text, int value)
{
	printk(text, value);
}

static void kinfo(const char *text, int value)
{
	printk(text, value);
}

/* The debug texts of the thread's steps are compiled out. */
static void kdebug(const char *text, int value)
{
	(void)text;
	(void)value;
}

/*
 * Sleeps up to `ms` and gives nonzero when a stop was asked for, at once
 * when it is: kthread_stop() wakes the sleeper, while msleep() would sleep
 * on and hold a module unload for the rest of the time. The state is set
 * before the flag is read, so a stop between the two is not missed.
 */
static int wait_or_stop(long ms)
{
	long left = ms < 0 ? MAX_SCHEDULE_TIMEOUT : (long)msecs_to_jiffies(ms);

	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (kthread_should_stop()) {
			__set_current_state(TASK_RUNNING);
			return 1;
		}
		if (left <= 0)
			break;
		left = schedule_timeout(left);
	}
	__set_current_state(TASK_RUNNING);
	return 0;
}

static void reset_uart(void)
{
	int pass;
	unsigned char lsr, iir, msr;

	writeb(BWD_MCR_WORKING, ioreg_addr + BWD_MCR);
	kdebug(BWD_LEVEL(7) "1) Set MCR as 0x09\n", 0);
	writeb(BWD_FCR_WORKING, ioreg_addr + BWD_IIR_FCR);
	kdebug(BWD_LEVEL(7) "2) Set FCR as 0x07\n", 0);
	for (pass = 0; pass < BWD_STATUS_READS; pass++) {
		lsr = readb(ioreg_addr + BWD_LSR);
		iir = readb(ioreg_addr + BWD_IIR_FCR);
		msr = readb(ioreg_addr + BWD_MSR);
		kdebug(BWD_LEVEL(7) "3)[ %d ] Get LSR = %02X, IIR = %02X, MSR = %02X\n", pass);
		(void)lsr;
		(void)iir;
		(void)msr;
		msleep(BWD_STATUS_READ_GAP_MS);
	}
}

static int watchdog_thread(void *data)
{
	int out2;

	(void)data;
	kdebug(BWD_LEVEL(7) "Thread loop start\n", 0);
	kdebug(BWD_LEVEL(7) "Going to sleep for 60 seconds to let system-to-monitor has started...\n", 0);
	/* An unload in the first minute ends the thread before it maps or
	 * touches anything. */
	if (wait_or_stop(BWD_START_DELAY_MS))
		return 0;

	ioreg_base_addr = omap_ioremap(BWD_WINDOW_BASE, BWD_WINDOW_SIZE, 0);
	if (ioreg_base_addr == NULL) {
		kerror(BWD_ALERT "Watchdog registers cannot be mapped, the UART will not be watched!\n", 0);
		/* The thread may not end before kthread_stop(): that call needs the
		 * task still there. It waits for it, touching nothing. */
		wait_or_stop(-1);
		return 0;
	}
	ioreg_addr = ioreg_base_addr;
	kdebug(BWD_LEVEL(7) "Ready to perform watchdog task!\n", 0);

	for (;;) {
		out2 = (readb(ioreg_addr + BWD_MCR) & BWD_MCR_OUT2) != 0;
		if (out2) {
			kdebug(BWD_LEVEL(7) "MCR has OUT2 bit set <%d>, nothing to do...\n", out2);
		} else {
			kerror(BWD_ALERT "MCR has OUT2 bit reset <%d> proceed with registers reset procedure...\n", out2);
			reset_uart();
			kerror(BWD_ALERT "Reset procedure completed successfully!\n", 0);
		}
		if (kthread_should_stop())
			break;
		msleep(BWD_PASS_MS);
	}
	kdebug(BWD_LEVEL(7) "Thread loop end\n", 0);
	omap_iounmap(ioreg_base_addr);
	ioreg_base_addr = NULL;
	ioreg_addr = NULL;
	return 0;
}

static int __init boardwdog_init_module(void)
{
	struct task_struct *thread;

	kinfo(BWD_INFO "Module boardwdog init\n", 0);
	kdebug(BWD_LEVEL(7) "Starting serial watchdog thread...\n", 0);
	thread = kthread_create(watchdog_thread, NULL, "kthread");
	if (IS_ERR(thread)) {
		kerror(BWD_ALERT "Watchdog thread cannot be started, the module will not be inited!\n", 0);
		return -1;
	}
	wake_up_process(thread);
	wd = thread;
	kdebug(BWD_LEVEL(7) "Serial watchdog thread started successfully!\n", 0);
	return 0;
}

static void __exit boardwdog_exit_module(void)
{
	kdebug(BWD_LEVEL(7) "Stopping serial watchdog thread...\n", 0);
	/* The unload cannot be refused: a thread that never ran is only told. */
	if (kthread_stop(wd) == -EINTR)
		kerror(BWD_ALERT "Watchdog thread cannot be stopped, the module will not be exited!\n", 0);
	else
		kdebug(BWD_LEVEL(7) "Serial watchdog thread stopped successfully!\n", 0);
	kinfo(BWD_INFO "Module boardwdog exit\n", 0);
}

module_init(boardwdog_init_module);
module_exit(boardwdog_exit_module);
