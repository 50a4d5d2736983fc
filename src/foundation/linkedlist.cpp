// The log lines of the generic list; the list itself is a template in
// linkedlist.h.
#include "linkedlist.h"

#include "logging.h"

namespace linkedlist_detail {

void report_null_list() { error("utility->linkedlist_add error: parameter list is null"); }

void print_start() { info("utility->linkedlist_print --- start printing list"); }

void print_count(int count) { info("utility->linkedlist_print --- element count %d", count); }

void print_element(const void* record) { info("utility->linkedlist_print --- element %p", record); }

void print_text(const std::string& text) { info("utility->linkedlist_print --- element %s", text.c_str()); }

void print_end() { info("utility->linkedlist_print --- end printing list"); }

}  // namespace linkedlist_detail
