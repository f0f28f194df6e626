#include "src/editing/scene_prop_change_action.h"

#include <gtest/gtest.h>

#include <QObject>

#include "src/editing/undo_test_support_test.h"

namespace nebx {
namespace {

using testing::g_testTick;
using testing::pushOrMerge;

// A property object declaring its properties as the scene properties do.
class Props : public QObject {
    Q_OBJECT
    Q_PROPERTY(double exposure READ exposure WRITE setExposure)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(int version READ version)

public:
    double exposure() const { return m_exposure; }
    void setExposure(double v) { m_exposure = v; }
    int version() const { return 9; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }

private:
    double m_exposure = 1;
    QString m_title = "first";
};

class ScenePropChangeTest : public ::testing::Test {
protected:
    void SetUp() override { kxos::setTickSource(&testing::testTick); }
    void TearDown() override { kxos::setTickSource(nullptr); }
    // The application's change with undo: redo, then merge or push; false when redo failed.
    bool change(const char* name, const QVariant& value, uint32_t tick, const QString& label = QString()) {
        g_testTick = tick;
        auto* action = new ScenePropChangeAction(&props, name, value, label);
        if (action->redo() != 0) {
            delete action;
            return false;
        }
        pushOrMerge(stack, action);
        return true;
    }

    Props props;
    UndoStack stack{50};
};

TEST_F(ScenePropChangeTest, ASliderDragIsOneEntry) {
    // Two seconds of changes every 100 ms, each within the window of the one before.
    for (int i = 1; i <= 20; ++i) ASSERT_TRUE(change("exposure", 1 + 0.1 * i, 5000 + 100 * i, "Exposure"));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoName(), "Change 'Exposure'");
    EXPECT_DOUBLE_EQ(props.exposure(), 3);
    stack.undo();
    EXPECT_DOUBLE_EQ(props.exposure(), 1);
    stack.redo();
    EXPECT_DOUBLE_EQ(props.exposure(), 3);
}

TEST_F(ScenePropChangeTest, MergeWindowAndProperty) {
    const struct {
        const char* name;
        uint32_t tick;
        int32_t entries;
    } steps[] = {
        {"exposure", 1000, 1},        {"title", 1500, 2},  // another property within the window
        {"title", 2400, 2},                                // 900 ms: merged
        {"title", 3500, 3},                                // 1100 ms: a new entry
        {"exposure", 0xFFFFFF00u, 4}, {"exposure", 0xFFFFFF00u + 500, 4},  // across the counter's wrap
    };
    int n = 0;
    for (const auto& s : steps) {
        const QVariant value =
            std::string(s.name) == "title" ? QVariant(QString::number(++n)) : QVariant(double(++n));
        ASSERT_TRUE(change(s.name, value, s.tick));
        EXPECT_EQ(stack.count(), s.entries) << s.tick;
    }
    EXPECT_EQ(stack.undoName(), "Change ''");  // no label registered
    stack.undo();
    stack.undo();
    EXPECT_EQ(props.title(), "3");
    stack.undo();
    EXPECT_EQ(props.title(), "first");
    stack.undo();
    EXPECT_DOUBLE_EQ(props.exposure(), 1);
}

TEST_F(ScenePropChangeTest, AnUndeclaredPropertyFailsAndAddsNothing) {
    EXPECT_FALSE(change("notDeclared", 5, 1000));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_TRUE(props.dynamicPropertyNames().isEmpty());
    ScenePropChangeAction action(&props, "notDeclared", 5);
    EXPECT_NE(action.undo(), 0);
    EXPECT_TRUE(props.dynamicPropertyNames().isEmpty());
    EXPECT_FALSE(props.property("notDeclared").isValid());
    // Declared but read-only, or a value the property cannot take: refused, nothing recorded.
    EXPECT_FALSE(change("version", 3, 1100));
    EXPECT_FALSE(change("exposure", QVariant::fromValue(QStringList{"a", "b"}), 1200));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_DOUBLE_EQ(props.exposure(), 1);
    EXPECT_TRUE(props.dynamicPropertyNames().isEmpty());
}

TEST_F(ScenePropChangeTest, OnlyChangesOfTheSameObjectMerge) {
    Props other;
    g_testTick = 100;
    ScenePropChangeAction a(&props, "exposure", 2), b(&other, "exposure", 3);
    EXPECT_NE(a.merge(&b), 0);
    MultiAction notAChange(nullptr, 0);
    EXPECT_NE(a.merge(&notAChange), 0);
    // A destroyed target fails instead of crashing.
    auto gone = std::make_unique<Props>();
    ScenePropChangeAction late(gone.get(), "exposure", 2);
    gone.reset();
    EXPECT_NE(late.redo(), 0);
}

}  // namespace
}  // namespace nebx

#include "scene_prop_change_action_test.moc"
