/*
 * Drives progress reporting from the worker's side and compares what a watcher reads back. Each
 * test that reports does so through TaskProgress objects of a ProgressHandler, and the helpers
 * below turn the answers of getProgress and getDetailedProgress into short texts, so one
 * comparison covers names, counts and fractions together. A task that holds a node is released
 * before its handler goes, since the handler's destructor frees the state the nodes point to. The
 * last two tests add threads, for the lock and for a cancellation that arrives during the work.
 */
#include "sources/VerrinLib/utility/task_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::ProgressHandler;
using Verrin::TaskProgress;

// A dash means that no fraction is known, which is not the same as 0.000, a sized task with
// nothing done.
std::string fraction(const Verrin::Optional<float>& f) {
    if (!f) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", *f);
    return text;
}

// "name task total".
std::string progressOf(const ProgressHandler& handler) {
    // One call, so name and both fractions come from the same moment under the lock.
    const ProgressHandler::Progress p = handler.getProgress();
    return utf8(p.name) + " " + fraction(p.taskProgress) + " " + fraction(p.totalProgress);
}

// "name size/done fraction" per task, outermost first.
std::vector<std::string> detailsOf(const ProgressHandler& handler) {
    std::vector<std::string> out;
    for (const ProgressHandler::DetailedProgress& d : handler.getDetailedProgress())
        out.push_back(utf8(d.name) + " " + std::to_string(d.taskSize) + "/" + std::to_string(d.doneUnits) +
                      " " + fraction(d.fraction));
    return out;
}

// Each row runs on a fresh handler, whose root has nothing done and so passes the top task's
// fraction on as the total. Results are clamped: 25 of 10 gives 2.5 and reads 1.000, -3 of 10
// reads 0.000.
TEST(TaskProgress, FractionsTable) {
    struct Case {
        const char* what;
        std::function<void(TaskProgress&)> work;
        const char* expected;
    };
    const Case cases[] = {
        {"no size", [](TaskProgress&) {}, "save - -"},
        {"half", [](TaskProgress& t) { t.setTaskSize(10), t.advance(5); }, "save 0.500 0.500"},
        {"past the size", [](TaskProgress& t) { t.setTaskSize(10), t.advance(25); }, "save 1.000 1.000"},
        {"negative", [](TaskProgress& t) { t.setTaskSize(10), t.advance(-3); }, "save 0.000 0.000"},
        {"update replaces", [](TaskProgress& t) { t.setTaskSize(10), t.advance(5), t.update(2); },
         "save 0.200 0.200"},
        {"size 0 after work", [](TaskProgress& t) { t.advance(4), t.setTaskSize(0); }, "save - -"},
    };
    for (const Case& c : cases) {
        ProgressHandler handler(u"save");
        // Still live when the progress is read; a released task would have credited the root, and
        // the row would read 1.000 as its total.
        TaskProgress task = handler.makeTask();
        c.work(task);
        EXPECT_EQ(progressOf(handler), c.expected) << c.what;
    }
}

TEST(TaskProgress, NewHandlerAndFinishedTask) {
    ProgressHandler handler(u"load");
    EXPECT_EQ(progressOf(handler), "load - -");
    EXPECT_TRUE(detailsOf(handler).empty());
    {
        TaskProgress task = handler.makeTask();
        task.setTaskSize(4);
        task.advance(1);
        EXPECT_EQ(detailsOf(handler), (std::vector<std::string>{"load 4/1 0.250"}));
        // Sets 4 of 4 and releases the node, which credits the root with its one unit. The root is
        // then current, at 1 of 1, and gives the 1.000 read below.
        task.finish();
        EXPECT_TRUE(task.isEmpty());
        task.advance(1);  // nothing left to report to
    }
    EXPECT_EQ(progressOf(handler), "load 1.000 1.000");
    EXPECT_TRUE(detailsOf(handler).empty());

    // A new top task starts the handler again at 0 of 1.
    TaskProgress again = handler.makeTask();
    // Had the root kept its credited unit, the total would still read 1.000 here.
    EXPECT_EQ(progressOf(handler), "load - -");
    again.setTaskSize(2);
    again.advance(1);
    EXPECT_EQ(progressOf(handler), "load 0.500 0.500");
}

TEST(TaskProgress, SubTasksCarryIntoTheirParents) {
    ProgressHandler handler(u"render");
    TaskProgress task = handler.makeTask();
    task.setTaskSize(10);
    task.advance(2);
    {
        TaskProgress sub = task.makeSubTask(u"frames", 4);
        sub.setTaskSize(8);
        sub.advance(4);
        // The sub-task is at 4/8 = 0.5 and stands for 4 units, so it carries 2 into its parent: (2
        // + 2) / 10 = 0.4.
        EXPECT_EQ(progressOf(handler), "frames 0.500 0.400");
        EXPECT_EQ(detailsOf(handler), (std::vector<std::string>{"render 10/2 0.400", "frames 8/4 0.500"}));
        {
            // Named like its parent; no size yet, so it carries nothing.
            TaskProgress inner = sub.makeSubTask(2);
            EXPECT_EQ(progressOf(handler), "frames - 0.400");
            inner.setTaskSize(4);
            inner.advance(1);
            // The carry climbs two levels: 1/4 of 2 units is 0.5, (4 + 0.5) / 8 = 0.5625, of 4
            // units that is 2.25, and (2 + 2.25) / 10 = 0.425. The middle value is an exact tie at
            // three decimals, expected as 0.562.
            EXPECT_EQ(detailsOf(handler), (std::vector<std::string>{"render 10/2 0.425", "frames 8/4 0.562",
                                                                    "frames 4/1 0.250"}));
        }
        // The inner task went at 1 of 4 but credited both its units: 6/8 = 0.75, which carries 3
        // into (2 + 3) / 10.
        EXPECT_EQ(progressOf(handler), "frames 0.750 0.500");
    }
    // Released unfinished, the sub-task still counts all its units.
    EXPECT_EQ(progressOf(handler), "render 0.600 0.600");
    EXPECT_EQ(detailsOf(handler), (std::vector<std::string>{"render 10/6 0.600"}));

    // Moving keeps the task; the moved-from object is empty.
    TaskProgress moved(std::move(task));
    EXPECT_TRUE(task.isEmpty());
    moved.advance(1);
    EXPECT_EQ(progressOf(handler), "render 0.700 0.700");
    // Assigning releases the held task first, so the root gets its unit although the task stood at
    // 7 of 10.
    moved = TaskProgress();
    EXPECT_EQ(progressOf(handler), "render 1.000 1.000");
}

TEST(TaskProgress, CancelStopsEveryReportingCall) {
    ProgressHandler handler(u"export");
    TaskProgress task = handler.makeTask();
    task.setTaskSize(10);
    task.advance(3);
    TaskProgress sub = task.makeSubTask(u"part", 5);
    EXPECT_FALSE(handler.isCancelled());
    handler.cancel();
    EXPECT_TRUE(handler.isCancelled());

    const std::u16string cancelled = u"Task cancelled.";
    // The flag stays set after a throw, so each of the calls below meets it again.
    EXPECT_EQ(messageOf([&] { sub.advance(1); }), cancelled);
    EXPECT_EQ(messageOf([&] { sub.update(1); }), cancelled);
    EXPECT_EQ(messageOf([&] { sub.setTaskSize(1); }), cancelled);
    EXPECT_EQ(messageOf([&] { sub.makeSubTask(1); }), cancelled);
    EXPECT_EQ(messageOf([&] { sub.makeSubTask(u"x", 1); }), cancelled);
    // Throws before the release, so the sub-task keeps its node.
    EXPECT_EQ(messageOf([&] { sub.finish(); }), cancelled);
    // The test comes before the root is restarted, so a refused top task leaves the counts alone.
    EXPECT_EQ(messageOf([&] { handler.makeTask(); }), cancelled);
    try {
        // The flag belongs to the handler's shared state, so the outer task is stopped as well as
        // the innermost one.
        task.advance(1);
        ADD_FAILURE() << "no throw";
    } catch (const Verrin::CancelException& e) {
        EXPECT_STREQ(e.what(), "Task cancelled.");
    }

    // Nothing changed, the refused sub-tasks were never linked in, and reading still works.
    EXPECT_FALSE(sub.isEmpty());
    EXPECT_EQ(detailsOf(handler), (std::vector<std::string>{"export 10/3 0.300", "part 0/0 -"}));
    // Releasing does not test for cancellation: the 5 units are credited as usual, 3 + 5 = 8 of
    // 10.
    sub = TaskProgress();
    EXPECT_EQ(progressOf(handler), "export 0.800 0.800");
}

TEST(TaskProgress, EmptyTaskIsInert) {
    TaskProgress empty;
    EXPECT_TRUE(empty.isEmpty());
    empty.setTaskSize(3);
    empty.advance(1);
    empty.update(2);
    // Emptiness is handed down, so work that splits off sub-tasks needs no test of its own.
    EXPECT_TRUE(empty.makeSubTask(1).isEmpty());
    EXPECT_TRUE(empty.makeSubTask(u"sub", 1).isEmpty());
    empty.finish();
    EXPECT_TRUE(empty.isEmpty());

    ProgressHandler handler(u"h");
    ProgressHandler taken(std::move(handler));
    // The state went to the other handler; without one, makeTask answers an empty task and
    // getProgress a default result.
    EXPECT_TRUE(handler.makeTask().isEmpty());
    EXPECT_EQ(progressOf(handler), " - -");
    EXPECT_EQ(progressOf(taken), "h - -");
}

// The lock serialises reports from several threads on one task: no unit is lost.
TEST(TaskProgress, ThreadsReportingToOneTaskLoseNothing) {
    ProgressHandler handler(u"scan");
    TaskProgress task = handler.makeTask();
    task.setTaskSize(8000);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                task.advance(1);
                // Released at the end of each pass, crediting one unit beside the direct one: 2
                // units x 1000 passes x 4 threads = 8000.
                TaskProgress sub = task.makeSubTask(1);
                sub.setTaskSize(1);
                handler.getProgress();
            }
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(detailsOf(handler), (std::vector<std::string>{"scan 8000/8000 1.000"}));
}

// A watcher polls and cancels while a worker reports; the worker ends on the cancellation.
TEST(TaskProgress, WatcherCancelsAWorkingThread) {
    ProgressHandler handler(u"decode");
    std::atomic<bool> sawCancel{false};
    std::atomic<int64_t> reported{0};
    std::thread worker([&] {
        // Declared outside the try block, so it outlives the catch and is released as the thread
        // function ends, before join returns.
        TaskProgress task = handler.makeTask();
        task.setTaskSize(1000000000);
        try {
            for (;;) {
                TaskProgress sub = task.makeSubTask(u"block", 1);
                sub.setTaskSize(2);
                sub.advance(1);
                reported.fetch_add(1);
            }
        } catch (const Verrin::CancelException&) {
            sawCancel = true;
        }
    });
    while (reported.load() < 100) std::this_thread::yield();
    const ProgressHandler::Progress seen = handler.getProgress();
    EXPECT_TRUE(seen.totalProgress);
    handler.cancel();
    worker.join();
    EXPECT_TRUE(sawCancel);
    // Every released block counted its unit; the task's node was released on unwinding.
    EXPECT_EQ(progressOf(handler), "decode 1.000 1.000");
}

}  // namespace
