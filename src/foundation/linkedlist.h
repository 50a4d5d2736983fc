// The one generic list of the suite: optional parameters, the database
// managers' transaction logs, the gateways' request queues, the schedule
// manager's operations and the core's start-up actions all keep their records
// here. New records always enter at the head, so a walk from `Head` meets the
// newest record first and a walk back from `Tail` replays them in the order
// they were added.
//
// A list is held through the handle that linkedlist_init returns; every
// function takes that handle, and an empty handle stands for the null list
// (the calls then answer -1 or null as documented). The list owns its records:
// a record's `PreFree` callback runs just before the record is destroyed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

template <typename T>
using linkedlist_prefree = void (*)(T*);

template <typename T>
struct linkedlistelement {
    int IsValid = 0;
    std::unique_ptr<T> Element;
    linkedlist_prefree<T> PreFree = nullptr;
    // Each element owns the older ones; the newer neighbour is only observed.
    std::unique_ptr<linkedlistelement> NextElement;
    linkedlistelement* PreviousElement = nullptr;

    linkedlistelement() = default;
    linkedlistelement(const linkedlistelement&) = delete;
    linkedlistelement& operator=(const linkedlistelement&) = delete;
    ~linkedlistelement() {
        release_record();
        // Unchain one element at a time: letting each NextElement destroy the
        // next would recurse once per element, and transaction logs grow long.
        auto next = std::move(NextElement);
        while (next) next = std::move(next->NextElement);
    }

    // PreFree is cleared with the record so that it can never run twice.
    void release_record() {
        if (PreFree != nullptr) PreFree(Element.get());
        PreFree = nullptr;
        Element.reset();
        IsValid = 0;
    }
};

template <typename T>
struct linkedlist {
    int ElementCount = 0;
    std::unique_ptr<linkedlistelement<T>> Head;
    linkedlistelement<T>* Tail = nullptr;

    linkedlist() = default;
    // Tail points into the chain, so a list never moves or copies.
    linkedlist(const linkedlist&) = delete;
    linkedlist& operator=(const linkedlist&) = delete;
};

template <typename T>
using t_linkedlist = linkedlist<T>;
template <typename T>
using t_linkedlistelement = linkedlistelement<T>;
template <typename T>
using linkedlist_ptr = std::unique_ptr<linkedlist<T>>;

// Log texts live in linkedlist.cpp so that every instantiation shares them.
namespace linkedlist_detail {
void report_null_list();
void print_start();
void print_count(int count);
void print_element(const void* record);
void print_text(const std::string& text);
void print_end();
}  // namespace linkedlist_detail

template <typename T>
linkedlist_ptr<T> linkedlist_init() {
    return std::make_unique<linkedlist<T>>();
}

// Puts `elem` at the head. -1 (logged) for the null list; the record is then
// released here, since nobody else holds it any more.
template <typename T>
int linkedlist_add(const linkedlist_ptr<T>& list, std::type_identity_t<std::unique_ptr<T>> elem,
                   std::type_identity_t<linkedlist_prefree<T>> pre_free) {
    if (!list) {
        linkedlist_detail::report_null_list();
        return -1;
    }
    auto element = std::make_unique<linkedlistelement<T>>();
    element->IsValid = 1;
    element->Element = std::move(elem);
    element->PreFree = pre_free;
    if (list->Head) {
        list->Head->PreviousElement = element.get();
        element->NextElement = std::move(list->Head);
    } else {
        list->Tail = element.get();
    }
    list->Head = std::move(element);
    ++list->ElementCount;
    return 0;
}

// Releases one element that is no longer linked (its PreFree, then its record,
// then itself) and empties the caller's pointer. An element still owns the
// ones after it, so it must be taken out of its list first.
template <typename T>
void linkedlist_deinitelement(std::unique_ptr<linkedlistelement<T>>& element) {
    if (!element) return;
    element->release_record();
    element.reset();
}

namespace linkedlist_detail {
// Takes the element that `link` holds out of the list and releases it;
// `newer` is the element before it, null when `link` is the head.
template <typename T>
void unlink_element(linkedlist<T>& list, std::unique_ptr<linkedlistelement<T>>& link,
                    std::type_identity_t<linkedlistelement<T>>* newer) {
    auto doomed = std::move(link);
    link = std::move(doomed->NextElement);
    if (link)
        link->PreviousElement = newer;
    else
        list.Tail = newer;
    linkedlist_deinitelement(doomed);
    --list.ElementCount;
}
}  // namespace linkedlist_detail

// Removes every record for which `pred(record)` is non-zero; the predicate sees
// the second-newest to the oldest, then the newest, each once. Returns the
// number removed, 0 for an empty list, -1 for the null list.
template <typename T, typename Pred>
int linkedlist_delete(const linkedlist_ptr<T>& list, Pred pred) {
    if (!list) return -1;
    if (!list->Head) return 0;
    int removed = 0;
    linkedlistelement<T>* previous = list->Head.get();
    while (previous->NextElement) {
        linkedlistelement<T>* current = previous->NextElement.get();
        if (!pred(current->Element.get())) {
            previous = current;
            continue;
        }
        linkedlist_detail::unlink_element(*list, previous->NextElement, previous);
        ++removed;
    }
    if (pred(list->Head->Element.get())) {
        linkedlist_detail::unlink_element(*list, list->Head, nullptr);
        ++removed;
    }
    return removed;
}

// With `first` set the newest matching record, otherwise the oldest; null when
// nothing matches or the list is null or empty.
template <typename T, typename Pred>
T* linkedlist_search_firstorlast(const linkedlist_ptr<T>& list, Pred pred, int first) {
    if (!list) return nullptr;
    T* found = nullptr;
    for (auto* e = list->Head.get(); e != nullptr; e = e->NextElement.get()) {
        if (!pred(e->Element.get())) continue;
        found = e->Element.get();
        if (first) break;
    }
    return found;
}

template <typename T, typename Pred>
T* linkedlist_search(const linkedlist_ptr<T>& list, Pred pred) {
    return linkedlist_search_firstorlast(list, pred, 1);
}

// As linkedlist_search_firstorlast, for predicates that compare each record
// with a caller's key: `pred(record, context)`.
template <typename T, typename Context, typename Pred>
T* linkedlist_search_withcontext(const linkedlist_ptr<T>& list, Pred pred, Context* context, int first) {
    return linkedlist_search_firstorlast(list, [&](T* record) { return pred(record, context); }, first);
}

// Record of the newest element; null for a null or empty list.
template <typename T>
T* linkedlist_head(const linkedlist_ptr<T>& list) {
    return list && list->Head ? list->Head->Element.get() : nullptr;
}

// Record of the oldest element; null for a null or empty list.
template <typename T>
T* linkedlist_tail(const linkedlist_ptr<T>& list) {
    return list && list->Tail ? list->Tail->Element.get() : nullptr;
}

template <typename T>
T* linkedlist_getlast(const linkedlist_ptr<T>& list) {
    return linkedlist_tail(list);
}

// The oldest element itself, to replay the records oldest first through
// PreviousElement.
template <typename T>
linkedlistelement<T>* linkedlist_gettail(const linkedlist_ptr<T>& list) {
    return list ? list->Tail : nullptr;
}

template <typename T>
int linkedlist_getelementcount(const linkedlist_ptr<T>& list) {
    return list ? list->ElementCount : -1;
}

// Releases every element from the head on, then the list; empties the handle.
template <typename T>
void linkedlist_deinit(linkedlist_ptr<T>& list) {
    list.reset();
}

// Console dump at info level; `describe` may add one text per record.
template <typename T>
void linkedlist_print(const linkedlist_ptr<T>& list,
                      std::type_identity_t<std::optional<std::string> (*)(T*)> describe) {
    linkedlist_detail::print_start();
    if (list) {
        linkedlist_detail::print_count(list->ElementCount);
        for (auto* e = list->Head.get(); e != nullptr; e = e->NextElement.get()) {
            linkedlist_detail::print_element(e->Element.get());
            if (describe == nullptr) continue;
            if (auto text = describe(e->Element.get())) linkedlist_detail::print_text(*text);
        }
    }
    linkedlist_detail::print_end();
}
