/*
 * The kernel interfaces boardwdog was written for (Linux 2.6.32 on the
 * board's OMAP platform) spelled for the kernels it is built against now.
 * On 2.6.32 everything here is the kernel's own and this header adds
 * nothing.
 */
#ifndef BOARDWDOG_COMPAT_H
#define BOARDWDOG_COMPAT_H

#include <linux/version.h>

/*
 * Log levels: a "<n>" in front of the text up to 3.5; from 3.6 printk takes
 * a level only as the SOH byte and the digit (KERN_ALERT) and would print
 * "<1>" as text.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 6, 0)
#define BWD_LEVEL(n) "<" #n ">"
#else
#define BWD_LEVEL(n) KERN_SOH #n
#endif

/*
 * The OMAP platform's uncached mapping of a physical register window is
 * plain ioremap on every later kernel and on x86; the type argument (0, a
 * device mapping) is what ioremap does anyway.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(2, 6, 33) || !defined(CONFIG_ARCH_OMAP)
#define omap_ioremap(phys, size, type) ioremap((phys), (size))
#define omap_iounmap(addr) iounmap(addr)
#endif

#endif /* BOARDWDOG_COMPAT_H */
