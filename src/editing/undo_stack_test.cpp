/*
 * Drives the undo history with small fake actions that write their calls and their destruction
 * into a shared journal, so that order and ownership can be checked after the fact. Hand-written
 * cases cover capacity, truncation, saved positions, merging and names, and a group action is
 * checked on its own. A last test compares the history with a plain list model over random
 * operations. The journal is declared before the history in these tests, because actions still
 * held write to it when the history destroys them.
 */
#include "src/editing/undo_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "src/editing/action.h"

namespace nebx {
namespace {

// Records what happens to it in a shared journal.
struct Journal {
    std::vector<std::string> calls;
    // Ids, not pointers: the objects no longer exist when the tests look here.
    std::set<int> destroyed;
};

class Recorded : public Action {
public:
    Recorded(Journal& journal, int id, int undoResult = 0, const char* name = nullptr)
        : m_journal(journal), m_id(id), m_undoResult(undoResult), m_name(name) {}
    // Reporting from the destructor shows who owned the action: an id appears here as soon as the
    // history, a merge or a group deletes it.
    ~Recorded() override { m_journal.destroyed.insert(m_id); }
    int redo() override {
        m_journal.calls.push_back("redo " + std::to_string(m_id));
        return 0;
    }
    int undo() override {
        m_journal.calls.push_back("undo " + std::to_string(m_id));
        // Nonzero stands for a failed undo, which the MultiAction test needs; the history itself
        // ignores the result.
        return m_undoResult;
    }
    const char* name() const override { return m_name; }

protected:
    Journal& m_journal;
    int m_id, m_undoResult;
    const char* m_name;
};

TEST(UndoStack, FullStackDropsAndDestroysTheOldest) {
    Journal j;
    UndoStack stack(50);
    for (int i = 0; i < 51; ++i) EXPECT_TRUE(stack.push(new Recorded(j, i)));
    EXPECT_EQ(stack.index(), 50);
    EXPECT_EQ(stack.count(), 50);
    // Ids 0 to 50 are 51 pushes into 50 places, so just the last push drops something, and that is
    // id 0.
    EXPECT_EQ(j.destroyed, std::set<int>{0});
}

TEST(UndoStack, PushAfterUndosDestroysTheUndoneActions) {
    Journal j;
    UndoStack stack(50);
    for (int i = 0; i < 4; ++i) stack.push(new Recorded(j, i));
    stack.undo();
    stack.undo();
    EXPECT_EQ(j.calls, (std::vector<std::string>{"undo 3", "undo 2"}));
    stack.push(new Recorded(j, 9));
    // Two undos leave the index at 2, so the push destroys 3 and 2, then puts 9 at position 2 and
    // the index at 3.
    EXPECT_EQ(j.destroyed, (std::set<int>{2, 3}));
    EXPECT_EQ(stack.index(), 3);
    EXPECT_EQ(stack.count(), 3);
    stack.redo();  // nothing left to redo
    EXPECT_EQ(stack.index(), 3);
    EXPECT_EQ(j.calls.size(), 2u);
}

TEST(UndoStack, SavedPositionFollowsUndoAndRedo) {
    Journal j;
    UndoStack stack(50);
    for (int i = 0; i < 3; ++i) stack.push(new Recorded(j, i));
    stack.markSaved();
    EXPECT_EQ(stack.savedIndex(), 2);
    EXPECT_FALSE(stack.isModified());
    stack.undo();
    EXPECT_TRUE(stack.isModified());
    stack.redo();
    EXPECT_FALSE(stack.isModified());
    // Save, undo twice, push: the saved state is gone, so no state of the history is it.
    stack.undo();
    stack.undo();
    // Saved at 2, the history is cut to one action here. Position 2 no longer exists, and the new
    // action must not pass for the saved one when positions grow back.
    stack.push(new Recorded(j, 3));
    EXPECT_LT(stack.savedIndex(), 0);
    EXPECT_TRUE(stack.isModified());
    while (stack.index() > 0) {
        stack.undo();
        EXPECT_TRUE(stack.isModified()) << "index " << stack.index();
    }
}

TEST(UndoStack, SaveOfTheEmptyHistory) {
    Journal j;
    UndoStack stack(50);
    // At index 0 the saved position becomes -1, the same value a new history starts with.
    stack.markSaved();
    EXPECT_FALSE(stack.isModified());
    stack.push(new Recorded(j, 0));
    EXPECT_TRUE(stack.isModified());
    stack.undo();
    EXPECT_FALSE(stack.isModified());
}

TEST(UndoStack, DroppingTheSavedEntryMakesTheNewBottomTheSavedState) {
    Journal j;
    UndoStack stack(3);
    stack.push(new Recorded(j, 0));
    stack.markSaved();  // saved after action 0, the oldest
    stack.push(new Recorded(j, 1));
    stack.push(new Recorded(j, 2));
    stack.push(new Recorded(j, 3));
    // The fourth push exceeds the capacity of 3 and drops action 0, so the saved position moves
    // from 0 to -1 while the index stays at 3.
    EXPECT_EQ(stack.savedIndex(), -1);
    EXPECT_TRUE(stack.isModified());
    for (int i = 0; i < 3; ++i) stack.undo();
    EXPECT_FALSE(stack.isModified());  // back at the state after action 0
}

TEST(UndoStack, DroppingTheSavedBottomLeavesEveryStateModified) {
    Journal j;
    UndoStack stack(2);
    stack.markSaved();  // saved with nothing applied
    // The third push drops action 0, and the state before it can't be reached any more: the saved
    // position goes from -1 to -2, and index 0 now means "after action 0".
    for (int i = 0; i < 3; ++i) stack.push(new Recorded(j, i));
    for (int i = 0; i < 2; ++i) stack.undo();
    EXPECT_EQ(stack.index(), 0);
    EXPECT_TRUE(stack.isModified());
}

// A clear after an edit that cannot be undone (a deletion) leaves the scene modified, also
// when it was saved just before; a plain clear (a new scene) does not.
TEST(UndoStack, ClearingAfterAnEditThatCannotBeUndoneLeavesTheSceneModified) {
    Journal j;
    UndoStack stack(10);
    stack.push(new Recorded(j, 0));
    stack.markSaved();
    stack.clear(true);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_TRUE(stack.isModified());
    // A save ends the forced modified state: the position goes from -2 to -1, which fits index 0.
    stack.markSaved();
    EXPECT_FALSE(stack.isModified());
    stack.push(new Recorded(j, 1));
    stack.clear();
    EXPECT_FALSE(stack.isModified());
}

TEST(UndoStack, DiscardedPushChangesNothing) {
    Journal j;
    UndoStack stack(50);
    stack.push(new Recorded(j, 0, 0, "Move"));
    stack.push(new Recorded(j, 1));
    stack.undo();
    auto* nothing = new Recorded(j, 2);
    nothing->flags |= Action::kDiscard;
    EXPECT_FALSE(stack.push(nothing));
    EXPECT_EQ(j.destroyed, std::set<int>{2});
    EXPECT_EQ(stack.index(), 1);
    // Still 2: the discarded action is turned away before the redo tail is cut, so the undone
    // action 1 survives and can be redone.
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.undoName(), "Move");
    // Action 1 has a null name, which reads as a blank, to be told from the empty string for
    // nothing to redo.
    EXPECT_EQ(stack.redoName(), " ");
}

// A Recorded that absorbs every newer action offered, or none; offers are journaled.
class Absorbing : public Recorded {
public:
    Absorbing(Journal& journal, int id, bool absorbs) : Recorded(journal, id), m_absorbs(absorbs) {}
    // Zero means absorbed, the value mergeIntoNewest tests for. The action offered is left alone
    // here, since the history deletes it.
    int merge(const Action*) override {
        m_journal.calls.push_back("merge into " + std::to_string(m_id));
        return m_absorbs ? 0 : 1;
    }

private:
    bool m_absorbs;
};

// The newest applied action is asked, never an undone one nor none: absorbed, the new action is
// gone and the history as it was; refused, the new action is the caller's still.
TEST(UndoStack, MergeIntoNewestOffersTheActionToTheNewestAppliedOne) {
    struct Case {
        const char* what;
        std::vector<bool> absorbs;  // the history's actions, ids 0, 1, ...
        int undos;
        bool merged;
        std::vector<std::string> calls;
    } cases[] = {
        {"an empty history", {}, 0, false, {}},
        {"the newest absorbs", {false, true}, 0, true, {"merge into 1"}},
        {"the newest refuses", {true, false}, 0, false, {"merge into 1"}},
        {"after an undo, the one below", {true, false}, 1, true, {"undo 1", "merge into 0"}},
        {"everything undone", {true}, 1, false, {"undo 0"}},
    };
    // In the row with an undo, actions 0 and 1 are pushed and 1 is undone, so the index is 1 and
    // the offer goes to position 0, although 1 is still held.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Journal j;
        UndoStack stack(50);
        for (size_t i = 0; i < c.absorbs.size(); ++i) stack.push(new Absorbing(j, int(i), c.absorbs[i]));
        for (int i = 0; i < c.undos; ++i) stack.undo();
        auto* newer = new Recorded(j, 9);
        EXPECT_EQ(stack.mergeIntoNewest(newer), c.merged);
        EXPECT_EQ(j.calls, c.calls);
        EXPECT_EQ(j.destroyed.count(9), c.merged ? 1u : 0u);
        EXPECT_EQ(stack.count(), int32_t(c.absorbs.size()));
        EXPECT_EQ(stack.index(), int32_t(c.absorbs.size()) - c.undos);
        // A refused action was never taken over, so the test deletes it, after the check that the
        // history had not.
        if (!c.merged) delete newer;
    }
}

TEST(UndoStack, CaptionNames) {
    Journal j;
    UndoStack stack(50);
    EXPECT_TRUE(stack.undoName().isEmpty());
    EXPECT_TRUE(stack.redoName().isEmpty());
    stack.undo();  // an empty history: nothing happens
    EXPECT_EQ(stack.index(), 0);
    // The two escaped bytes are one letter in UTF-8, so a conversion byte by byte would give a
    // different caption.
    stack.push(new Recorded(j, 0, 0, "Rotate \xc3\xa4"));
    EXPECT_EQ(stack.undoName(), QString::fromUtf8("Rotate \xc3\xa4"));
    EXPECT_TRUE(stack.redoName().isEmpty());
    stack.undo();
    EXPECT_TRUE(stack.undoName().isEmpty());
    EXPECT_EQ(stack.redoName(), QString::fromUtf8("Rotate \xc3\xa4"));
}

TEST(MultiAction, RunsEveryMemberAndReportsTheFirstFailure) {
    Journal j;
    // Member 0 fails its undo and member 1 does not. Undo runs backwards, so the failure comes
    // last and must still be the result. The inner block ends the group's life, and with it the
    // members', before the final check.
    Action* members[] = {new Recorded(j, 0, 1), new Recorded(j, 1, 0)};
    {
        MultiAction multi(members, 2);
        EXPECT_EQ(multi.name(), nullptr);
        EXPECT_EQ(multi.merge(&multi), 1);
        EXPECT_EQ(multi.redo(), 0);
        EXPECT_EQ(multi.undo(), 1);
        EXPECT_EQ(j.calls, (std::vector<std::string>{"redo 0", "redo 1", "undo 1", "undo 0"}));
        EXPECT_TRUE(j.destroyed.empty());
    }
    EXPECT_EQ(j.destroyed, (std::set<int>{0, 1}));
}

// The history as the list of every applied action id since the last clear (the dropped ones
// included): a state is the list of ids that led to it, so the saved state is one such list.
struct Model {
    // Ids pushed out by the capacity stay in dropped, so that a state keeps its full past and two
    // states are equal only if the same actions led to them.
    std::vector<int> dropped, actions;
    int index = 0;
    std::vector<int> saved;
    std::set<int> destroyed;
    int capacity;

    std::vector<int> state() const {
        std::vector<int> s = dropped;
        s.insert(s.end(), actions.begin(), actions.begin() + index);
        return s;
    }
    // Tries each prefix of the held actions. With dropped {0}, actions {1, 2} and saved {0, 1}, k
    // = 1 matches and the result is 0. No match gives -2, the value of kSavedStateGone.
    int savedIndex() const {
        for (int k = 0; k <= int(actions.size()); ++k) {
            std::vector<int> s = dropped;
            s.insert(s.end(), actions.begin(), actions.begin() + k);
            if (s == saved) return k - 1;
        }
        return -2;
    }
    void push(int id, bool discard) {
        if (discard) {
            destroyed.insert(id);
            return;
        }
        while (int(actions.size()) > index) {
            destroyed.insert(actions.back());
            actions.pop_back();
        }
        if (int(actions.size()) == capacity) {
            destroyed.insert(actions.front());
            dropped.push_back(actions.front());
            actions.erase(actions.begin());
            --index;
        }
        actions.push_back(id);
        ++index;
    }
    void clear() {
        for (int id : actions) destroyed.insert(id);
        actions.clear();
        // Forgetting the dropped ids too makes the empty list both the current and the saved
        // state, as a plain clear does in the history.
        dropped.clear();
        saved.clear();
        index = 0;
    }
};

TEST(UndoStack, AgreesWithAReferenceModelOnRandomOperations) {
    for (int seed = 0; seed < 40; ++seed) {
        // Seeding with the loop counter makes a failure repeatable from the seed in its trace.
        std::mt19937 rng(seed);
        // Capacities of 1 to 6 are small enough for 300 steps to reach the dropping of old entries
        // often.
        const int capacity = 1 + int(rng() % 6);
        Journal j;
        UndoStack stack(capacity);
        Model model;
        model.capacity = capacity;
        int next = 0;
        for (int step = 0; step < 300; ++step) {
            const unsigned op = rng() % 100;
            std::string what;
            if (op < 40) {
                const bool discard = rng() % 8 == 0;
                auto* a = new Recorded(j, next);
                if (discard) a->flags |= Action::kDiscard;
                EXPECT_EQ(stack.push(a), !discard);
                // The id is used up even when discarded, so ids never repeat and equal lists mean
                // equal histories.
                model.push(next++, discard);
                what = "push";
            } else if (op < 65) {
                stack.undo();
                if (model.index > 0) --model.index;
                what = "undo";
            } else if (op < 88) {
                stack.redo();
                if (model.index < int(model.actions.size())) ++model.index;
                what = "redo";
            } else if (op < 97) {
                stack.markSaved();
                model.saved = model.state();
                what = "save";
            } else {
                stack.clear();
                model.clear();
                what = "clear";
            }
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step << " " << what);
            // Assertions rather than expectations: once the two disagree, later steps would only
            // repeat the same difference.
            ASSERT_EQ(stack.index(), model.index);
            ASSERT_EQ(stack.count(), int(model.actions.size()));
            ASSERT_EQ(stack.savedIndex(), model.savedIndex());
            ASSERT_EQ(stack.isModified(), model.state() != model.saved);
            ASSERT_EQ(j.destroyed, model.destroyed);
        }
    }
}

}  // namespace
}  // namespace nebx
