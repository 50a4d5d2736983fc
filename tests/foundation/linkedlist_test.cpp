/*
 * Drives a linked list through adding, searching, deleting, printing and releasing, and checks
 * that links, count and record lifetimes agree. The records count themselves while they live, and
 * the callback handed over with an added record notes its id when the list gives it up. Both notes
 * are statics, which the fixture clears or checks around each test. Lists are built by make and
 * read back by ids, which walks from both ends, so a wrong backward link shows even when the
 * forward order is right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linkedlist.h"
#include "testsupport.h"
#include "logging.h"

namespace {

// Counts live records so that a test sees a record that was never released.
struct Rec {
    // This count is not reset between tests, so a leaked record also makes the TearDown check of
    // later tests in the same process fail.
    static inline int live = 0;
    static inline std::vector<int> prefreed;
    int id;
    explicit Rec(int i) : id(i) { ++live; }
    ~Rec() { --live; }
};

// A null record is noted as -1, which shows that the callback ran for it too.
void note_prefree(Rec* r) { Rec::prefreed.push_back(r ? r->id : -1); }

class LinkedList : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        // The vector is static and would still hold the ids of the test before.
        Rec::prefreed.clear();
    }
    // The lists are locals of the test body and are destroyed before TearDown runs. The count
    // therefore also covers lists that were not passed to linkedlist_deinit.
    void TearDown() override {
        EXPECT_EQ(Rec::live, 0);
        ghvra_log_level = saved_level_;
    }
    const int saved_level_ = ghvra_log_level;

    // A list of ids 1..n added in that order, so n is the head.
    static linkedlist_ptr<Rec> make(int n) {
        auto list = linkedlist_init<Rec>();
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns a list.
        for (int i = 1; i <= n; ++i) EXPECT_EQ(linkedlist_add(list, std::make_unique<Rec>(i), note_prefree), 0);
        return list;
    }

    // Walks both ways and checks the links against each other and the count.
    static std::vector<int> ids(const linkedlist_ptr<Rec>& list) {
        std::vector<int> forward, backward;
        // This trails the walk by one element. It is null at the head, whose PreviousElement must
        // be null, and after the loop it is the element Tail must point to, or null for an empty
        // list.
        const linkedlistelement<Rec>* last = nullptr;
        for (auto* e = list->Head.get(); e != nullptr; e = e->NextElement.get()) {
            EXPECT_EQ(e->PreviousElement, last);
            EXPECT_EQ(e->IsValid, 1);
            forward.push_back(e->Element->id);
            last = e;
        }
        EXPECT_EQ(list->Tail, last);
        // Inserting at the front turns the walk from the tail into head-first order, so both
        // vectors can be compared directly. Each record is dereferenced, so a list with a null
        // record must not be passed here.
        for (auto* e = linkedlist_gettail(list); e != nullptr; e = e->PreviousElement)
            backward.insert(backward.begin(), e->Element->id);
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(static_cast<int>(forward.size()), list->ElementCount);
        EXPECT_EQ(list->Head == nullptr, list->ElementCount == 0);
        EXPECT_EQ(list->Tail == nullptr, list->ElementCount == 0);
        return forward;
    }
};

TEST_F(LinkedList, NewestAtHeadOldestAtTail) {
    auto list = make(3);
    EXPECT_EQ(ids(list), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(linkedlist_head(list)->id, 3);
    EXPECT_EQ(linkedlist_tail(list)->id, 1);
    EXPECT_EQ(linkedlist_getlast(list)->id, 1);
    EXPECT_EQ(linkedlist_getelementcount(list), 3);

    // Walking from the tail visits the records in the order they were added.
    std::vector<int> replay;
    for (auto* e = linkedlist_gettail(list); e != nullptr; e = e->PreviousElement) replay.push_back(e->Element->id);
    EXPECT_EQ(replay, (std::vector<int>{1, 2, 3}));
}

TEST_F(LinkedList, SearchFindsNewestOrOldestMatch) {
    auto list = make(3);
    // The callback returns an int, and any value other than 0 is a match. Ids 3 and 1 match here:
    // a last argument of 1 searches from the head and finds 3, 0 searches from the tail and finds
    // 1.
    auto odd = [](Rec* r) { return r->id % 2; };
    EXPECT_EQ(linkedlist_search(list, odd)->id, 3);
    EXPECT_EQ(linkedlist_search_firstorlast(list, odd, 1)->id, 3);
    EXPECT_EQ(linkedlist_search_firstorlast(list, odd, 0)->id, 1);
    EXPECT_EQ(linkedlist_search(list, [](Rec* r) { return r->id == 7; }), nullptr);
    EXPECT_EQ(linkedlist_search_firstorlast(list, [](Rec*) { return 0; }, 0), nullptr);

    int key = 2;
    auto at_least = [](Rec* r, int* k) { return r->id >= *k; };
    // Ids 3 and 2 are both at least 2, so the direction alone decides which one is returned.
    EXPECT_EQ(linkedlist_search_withcontext(list, at_least, &key, 1)->id, 3);
    EXPECT_EQ(linkedlist_search_withcontext(list, at_least, &key, 0)->id, 2);
}

TEST_F(LinkedList, DeleteKeepsLinksWhicheverElementsGo) {
    struct Case {
        const char* what;
        std::vector<int> doomed;
        std::vector<int> left;  // head first
    };
    const Case cases[] = {
        {"oldest", {1}, {5, 4, 3, 2}},
        {"newest", {5}, {4, 3, 2, 1}},
        {"middle", {3}, {5, 4, 2, 1}},
        {"head and tail", {1, 5}, {4, 3, 2}},
        {"neighbours at the tail", {1, 2}, {5, 4, 3}},
        {"all but the head", {1, 2, 3, 4}, {5}},
        {"none", {}, {5, 4, 3, 2, 1}},
        {"all", {1, 2, 3, 4, 5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The noted ids of the round before would otherwise count as freed in this one.
        Rec::prefreed.clear();
        auto list = make(5);
        std::vector<int> seen;
        const int removed = linkedlist_delete(list, [&](Rec* r) {
            seen.push_back(r->id);
            return std::find(c.doomed.begin(), c.doomed.end(), r->id) != c.doomed.end();
        });
        // The callback may keep state between calls, so the visiting order matters: the elements
        // behind the head come first, and the head is judged after them.
        EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 5}));  // each once, the head last
        EXPECT_EQ(removed, static_cast<int>(c.doomed.size()));
        EXPECT_EQ(ids(list), c.left);
        std::vector<int> freed = Rec::prefreed;
        // The order of release is not checked here. Sorting makes the ids comparable with doomed,
        // whose entries must therefore be in ascending order.
        std::sort(freed.begin(), freed.end());
        EXPECT_EQ(freed, c.doomed);
        EXPECT_EQ(Rec::live, static_cast<int>(c.left.size()));
    }
}

TEST_F(LinkedList, EmptiedListTakesNewElements) {
    auto list = make(3);
    EXPECT_EQ(linkedlist_delete(list, [](Rec*) { return 1; }), 3);
    EXPECT_EQ(linkedlist_head(list), nullptr);
    EXPECT_EQ(linkedlist_tail(list), nullptr);
    // An empty list answers 0 removed records, whereas a null list answers -1.
    EXPECT_EQ(linkedlist_delete(list, [](Rec*) { return 1; }), 0);
    ASSERT_EQ(linkedlist_add(list, std::make_unique<Rec>(9), nullptr), 0);
    ASSERT_EQ(linkedlist_add(list, std::make_unique<Rec>(8), nullptr), 0);
    EXPECT_EQ(ids(list), (std::vector<int>{8, 9}));
}

TEST_F(LinkedList, NullListAnswersWithoutTouchingAnything) {
    linkedlist_ptr<Rec> list;
    std::string out = hvratest::capture_stdout(
        [&] { EXPECT_EQ(linkedlist_add(list, std::make_unique<Rec>(1), note_prefree), -1); });
    EXPECT_NE(out.find("[hvrad] utility->linkedlist_add error: parameter list is null"), std::string::npos) << out;
    // The record was moved into the call, so the caller has no pointer left to free it; the
    // refusing call has to let it go.
    EXPECT_EQ(Rec::live, 0);  // the refused record does not leak
    EXPECT_EQ(linkedlist_delete(list, [](Rec*) { return 1; }), -1);
    EXPECT_EQ(linkedlist_search(list, [](Rec*) { return 1; }), nullptr);
    EXPECT_EQ(linkedlist_head(list), nullptr);
    EXPECT_EQ(linkedlist_tail(list), nullptr);
    EXPECT_EQ(linkedlist_gettail(list), nullptr);
    EXPECT_EQ(linkedlist_getelementcount(list), -1);
    linkedlist_deinit(list);

    auto fresh = linkedlist_init<Rec>();
    EXPECT_EQ(linkedlist_getelementcount(fresh), 0);
    EXPECT_EQ(linkedlist_delete(fresh, [](Rec*) { return 1; }), 0);
}

TEST_F(LinkedList, DeinitReleasesEveryRecordFromTheHead) {
    auto list = make(3);
    // It is added last and so becomes the head, which is why -1 comes first in the expected order.
    ASSERT_EQ(linkedlist_add(list, nullptr, note_prefree), 0);  // a null record is allowed
    linkedlist_deinit(list);
    // The caller's pointer is reset by the call, so the list cannot be used by mistake afterwards.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Rec::prefreed, (std::vector<int>{-1, 3, 2, 1}));
}

// Each element holds the next through a smart pointer. Letting go of the head alone would nest one
// destructor call per element, and a million of them would exhaust the stack, so both the explicit
// release and the delete have to work in a loop. The ten matches are the oldest records, at the
// far end of the list.
TEST_F(LinkedList, LongListIsReleasedWithoutDeepRecursion) {
    auto list = linkedlist_init<Rec>();
    for (int i = 0; i < 1000000; ++i) linkedlist_add(list, std::make_unique<Rec>(i), nullptr);
    EXPECT_EQ(linkedlist_delete(list, [](Rec* r) { return r->id < 10; }), 10);
    linkedlist_deinit(list);
}

TEST_F(LinkedList, PrintWritesOneLinePerElement) {
    auto list = make(2);
    const std::string out = hvratest::capture_stdout([&] {
        linkedlist_print(list, [](Rec* r) -> std::optional<std::string> {
            // An element without a text gets no line but still counts, so the printed element
            // count stays 2.
            if (r->id == 1) return std::nullopt;
            return "rec" + std::to_string(r->id);
        });
    });
    const char* expected[] = {
        "utility->linkedlist_print --- start printing list",
        "utility->linkedlist_print --- element count 2",
        "utility->linkedlist_print --- element rec2",
        "utility->linkedlist_print --- end printing list",
    };
    size_t from = 0;
    // Each search starts where the previous line was found, so the lines must appear in this
    // order, while other output may stand between them.
    for (const char* line : expected) {
        const size_t at = out.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << "\n" << out;
        from = at;
    }
    EXPECT_EQ(out.find("element rec1"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);  // two pointer lines among them

    linkedlist_ptr<Rec> none;
    // With a null list the print callback is not needed, and only the start and end lines are
    // written.
    const std::string empty = hvratest::capture_stdout([&] { linkedlist_print(none, nullptr); });
    EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 2);
    EXPECT_NE(empty.find("start printing list"), std::string::npos);
    EXPECT_NE(empty.find("end printing list"), std::string::npos);
}

}  // namespace
