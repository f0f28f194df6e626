// The render setup's output checks, its queue, queue items, batch and opening.
#include <QFileInfo>
#include <QGridLayout>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/app/frame_list.h"
#include "src/ui/dialogs/render_setup/render_queue_item.h"
#include "src/ui/dialogs/render_setup/render_setup_fixture_test.h"

namespace kestrix::testing {
namespace {

// Reads the bytes back as UTF-8, the encoding queuedEntry writes them in, so a name outside ASCII
// survives the round trip and compares equal to the QString from path().
QString text(const TsUtils::CharString& s) { return QString::fromUtf8(s.c_str()); }

// Builds the smallest entry the checks work on: two names and a frame range. The camera stays
// null, there is no frame list and the one-frame mark is not set, so equal first and last frames
// make a still. An empty image name with a video name gives an entry that writes a video alone.
RenderTaskPointer queuedEntry(const QString& image, int first, int last, const QString& video = QString()) {
    auto e = std::make_shared<RenderTaskUiData>();
    e->task = std::make_shared<OfflineRenderTaskInfo>();
    e->task->outputFile = TsUtils::CharString(image.toUtf8().constData());
    e->task->videoFile = TsUtils::CharString(video.toUtf8().constData());
    e->task->startFrame = first;
    e->task->endFrame = last;
    return e;
}

// Drives the overload that takes a plain first and last frame. Equal numbers mean a still, which
// writes the name itself; different numbers mean a sequence, which writes numbered files.
TEST_F(RenderSetupTest, QueueHasOutputComparesNamesWithoutCaseAndFramesByOverlap) {
    // One entry of each kind: a still, a sequence of frames 1 to 10 and a video without images.
    // The mixed upper and lower case is there to be matched by the differently cased names in the
    // rows.
    dialog->queue = {queuedEntry("/r/Still.PNG", 0, 0), queuedEntry("/r/seq.png", 1, 10),
                     queuedEntry("", 1, 10, "/r/Movie.mp4")};
    // Queued frames 1 to 10 against 10 to 20 share frame 10 and clash, while 11 to 20 start one
    // past the end and do not. SEQ.png as a still writes a file the queued sequence never writes,
    // so it passes. The movie clashes for frames 0 and for 50 to 60 alike, since a video is one
    // file whatever frames it holds.
    struct Row {
        const char* name;
        int first, last;
        bool conflict;
    } rows[] = {
        {"/r/still.png", 0, 0, true},   {"/r/still.png", 1, 10, false}, {"/r/seq.png", 10, 20, true},
        {"/r/seq.png", 11, 20, false},  {"/r/SEQ.png", 0, 0, false},    {"/r/movie.MP4", 0, 0, true},
        {"/r/movie.mp4", 50, 60, true}, {"/r/other.png", 0, 0, false},
    };
    // The null first argument leaves no entry out of the comparison.
    for (const Row& row : rows)
        EXPECT_EQ(dialog->queueHasOutput(nullptr, row.name, row.first, row.last), row.conflict)
            << row.name << row.first;
    // The same name and frame clashed in the first row. Passing the entry itself takes it out of
    // the comparison, which an update needs: otherwise an entry stored under its own name would be
    // refused because of itself.
    EXPECT_FALSE(dialog->queueHasOutput(dialog->queue[0].get(), "/r/still.png", 0, 0))
        << "the excluded entry";
}

// Frames first to last at a step, or a frame list (a list of one frame carries the one-frame
// mark, as the dialog's entries do).
OfflineRenderTaskInfo frames(int first, int last, int step = 1, const char* list = nullptr) {
    // The range given by the caller is a placeholder when a list is passed: the parsed list brings
    // its own first and last frame, so frames(0, 0, 1, "5,40") runs from 5 to 40.
    OfflineRenderTaskInfo f;
    f.startFrame = first;
    f.endFrame = last;
    f.frameStep = step;
    if (list) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(parseFrameList(f, list)) << list;
        // Must follow the parse, which sets the two ends. "20" gives 20 and 20 and sets the mark;
        // "5,40" gives 5 and 40 and leaves it off. Without the mark, a list of one frame could not
        // be told from a still, whose ends are equal too.
        f.oneFrameLeft = f.startFrame == f.endFrame;
    }
    return f;
}

// Covers the overload that takes a whole record, so that steps, lists and the one-frame mark count
// and not just the two ends of the range.
TEST_F(RenderSetupTest, QueuedImagesClashByTheFilesEachWrites) {
    // A still writes its name, a sequence its numbered frames (name.00020.png): a clash is a
    // file both would write, whatever the names.
    const struct {
        // A row holds what is queued and what is added, and the reason is printed when the row
        // fails. To check one by hand, write out both sets of files: 0 to 30 by 3 and 10 to 20 by
        // 2 meet at 12 and 18, so they clash; 0 to 30 by 2 and 1 to 29 by 2 never meet.
        OfflineRenderTaskInfo queued, added;
        bool clash;
        const char* why;
        // The default names differ in case alone, so the rows that give no names of their own also
        // show that case is ignored. Rows about a still named like a numbered frame override both.
        const char* queuedName = "name.png";
        const char* addedName = "NAME.png";
    } rows[] = {
        {frames(0, 0, 1, "20"), frames(0, 30), true, "both write frame 20"},
        {frames(0, 30), frames(0, 0, 1, "20"), true, "both write frame 20"},
        {frames(0, 0, 1, "20"), frames(0, 0), false, "a still and a sequence of one frame"},
        {frames(0, 0), frames(0, 0, 1, "0"), false, "name.png and name.00000.png"},
        {frames(0, 0), frames(0, 0), true, "two stills"},
        {frames(0, 30), frames(0, 0), false, "a sequence and a still"},
        {frames(0, 30, 2), frames(0, 0, 1, "21"), false, "21 is between the steps"},
        {frames(0, 30, 2), frames(0, 0, 1, "22"), true, "22 is on the step"},
        {frames(0, 30, 2), frames(1, 29, 2), false, "even and odd frames"},
        {frames(0, 30, 3), frames(10, 20, 2), true, "12 and 18 in both"},
        {frames(0, 0, 1, "5,40"), frames(10, 30), false, "the list's frames lie outside the range"},
        {frames(0, 0, 1, "5,40"), frames(30, 40), true, "frame 40"},
        // A still named like a sequence's frame file, either way round.
        {frames(0, 30), frames(0, 0), true, "the still is frame 20", "shot.png", "SHOT.00020.png"},
        {frames(0, 0), frames(0, 30), true, "frame 20 is the still", "shot.00020.png", "shot.png"},
        {frames(0, 0, 1, "20"), frames(0, 0), true, "a list of one frame", "shot.png", "shot.00020.png"},
        {frames(0, 0), frames(0, 0, 1, "5,40"), true, "a list's frame", "shot.00040.png", "shot.png"},
        {frames(0, 0, 1, "5,40"), frames(0, 0), false, "not in the list", "shot.png", "shot.00020.png"},
        {frames(0, 30, 2), frames(0, 0), false, "between the steps", "shot.png", "shot.00021.png"},
        {frames(0, 30), frames(0, 0), false, "after the last frame", "shot.png", "shot.00031.png"},
        {frames(0, 30), frames(0, 0), false, "four digits", "shot.png", "shot.0020.png"},
        {frames(0, 30), frames(0, 0), false, "another extension", "shot.png", "shot.00020.exr"},
        {frames(0, 30), frames(0, 0), false, "another name", "shot.png", "shots.00020.png"},
        {frames(99990, 100010), frames(0, 0), true, "six digits past 99999", "shot.png", "shot.100005.png"},
        {frames(99990, 100010), frames(0, 0), false, "no padding past 99999", "shot.png", "shot.0100005.png"},
        {frames(0, 30), frames(0, 0), true, "no extension", "shot", "shot.00020"},
        {frames(0, 30), frames(0, 30), false, "its frames are shot.00020.00005.png", "shot.png",
         "shot.00020.png"},
    };
    // Frame numbers are padded to five digits and grow past that without padding: frame 20 is
    // .00020 and frame 100005 is .100005. So shot.0020.png and shot.0100005.png are names no
    // sequence of shot.png writes, and a still may use them.
    for (const auto& row : rows) {
        auto queued = queuedEntry(path(row.queuedName), 0, 0);
        *queued->task = row.queued;
        // The assignment above replaces the whole record, its output name included, so the name
        // has to be put back after it. The other way round, the entry would be queued without a
        // name and no row could clash.
        queued->task->outputFile = TsUtils::CharString(path(row.queuedName).toUtf8().constData());
        dialog->queue = {queued};
        EXPECT_EQ(dialog->queueHasOutput(nullptr, path(row.addedName), row.added), row.clash) << row.why;
    }
}

// The same rule as in the table above, here through addToQueue with the texts the user gets. The
// message names a file just when the clashing one differs from what the field shows.
TEST_F(RenderSetupTest, AStillNamedLikeAQueuedSequencesFrameIsRefused) {
    open(0, 100);
    // The name typed and added: refused with the message naming the queued file (if any), and
    // the queue keeps its one entry.
    const auto expectRefused = [this](const char* typed, const char* overlap, const char* file) {
        // Adds the typed name to a failure inside the lambda, which would otherwise point at the
        // same lines for all three calls.
        SCOPED_TRACE(typed);
        typeName(path(typed));
        // The answer has to be waiting before the call, because the message box opens and closes
        // inside addToQueue.
        answers.add("OK");
        EXPECT_FALSE(dialog->addToQueue(true));
        // The first placeholder ends the sentence: a full stop for a still, the line about
        // overlapping frames for a sequence. The second is the clashing file as a paragraph of its
        // own, or an empty string when the field already shows it.
        EXPECT_EQ(
            answers.seen().back().text,
            QStringLiteral("Render queue contains the same output filename%1%2\n\nChange the filename and "
                           "try again.")
                .arg(overlap, file ? "\n\n" + path(file) : QString()));
        // Relies on the caller having exactly one entry queued, which is why the queue is emptied
        // between the scenarios.
        EXPECT_EQ(dialog->queue.size(), 1);
    };
    dialog->setSequenceMode(true);
    // With flicker reduction off, the question about skipped frames cannot come up and use an
    // answer meant for the refusal.
    dialog->reduceFlickering->setChecked(false);
    dialog->firstFrame->setValue(0);
    dialog->lastFrame->setValue(30);
    typeName(path("shot.png"));
    ASSERT_TRUE(dialog->addToQueue(true));

    // The still's name is the file in the field.
    dialog->setSequenceMode(false);
    // The queued sequence runs from 0 to 30 and so writes shot.00020.png, the very name typed for
    // the still.
    expectRefused("shot.00020.png", ".", nullptr);

    // A sequence over a queued still names the still, which the field does not show.
    dialog->queue.clear();
    // Clearing the list does not touch the item widgets the dialog made for its entries, so they
    // are removed by a call of their own.
    dialog->clearQueueWidgets();
    typeName(path("shot.00020.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->setSequenceMode(true);
    // The roles are swapped: the still is queued and the sequence is added. Frames 0 to 30 under
    // Shot.png would write frame 20 over the still, although the two names look different and
    // differ in case as well.
    expectRefused("Shot.png", "\nand the frame range overlaps.", "shot.00020.png");
    // One frame short of the still's number, so the same sequence no longer writes its file.
    dialog->lastFrame->setValue(19);
    typeName(path("Shot.png"));
    EXPECT_TRUE(dialog->addToQueue(true)) << "frames 0 to 19 leave the still alone";

    // A camera whose own file is a queued sequence's frame.
    dialog->queue.clear();
    dialog->clearQueueWidgets();
    dialog->lastFrame->setValue(30);
    // This sequence writes out_Cam.00000.png to out_Cam.00030.png. The camera added next is called
    // Cam.00020, so in All mode the base name out.png becomes out_Cam.00020.png, one of those
    // files.
    typeName(path("out_Cam.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    app.addCamera("Cam.00020");
    // Opening again makes the new camera part of the All choice. The queued frames 0 to 30 lie
    // within the animation, so the sequence stays in the queue as it is.
    open(0, 100);
    dialog->setSequenceMode(false);
    dialog->enqueueAll->setChecked(true);
    expectRefused("out.png", ".", "out_Cam.00020.png");
    EXPECT_EQ(answers.unexpected(), 0);
}

// Follows one name through both ways into the queue: adding a new entry and storing over a queued
// one. Both have to make the same check, and a refused store must leave nothing changed.
TEST_F(RenderSetupTest, AFrameListOfOneFrameAndASequenceOfItsFrameAreRefusedUnderOneName) {
    open(0, 100, 24);
    dialog->setSequenceMode(true);
    dialog->reduceFlickering->setChecked(false);
    typeName(path("one.png"));
    ASSERT_TRUE(dialog->addToQueue(true));  // frames 0 to 100
    // No file name follows the text here, since the field holds the very name that clashes.
    const QString overlapping =
        "Render queue contains the same output filename\nand the frame range overlaps.\n\nChange the "
        "filename and try again.";

    // Added: refused; a frame outside the queued range is accepted.
    dialog->customFrames->setChecked(true);
    // Frame 20 lies within the queued frames 0 to 100, so both entries would write one.00020.png.
    dialog->customList->setText("20");
    typeName(path("one.png"));
    answers.add("OK");
    EXPECT_FALSE(dialog->addToQueue(true));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen().back().text, overlapping);
    ASSERT_EQ(dialog->queue.size(), 1);
    // Shortens the queued entry in place to frames 0 to 10. Frame 20 is now outside it, and the
    // same list under the same name is accepted.
    dialog->queue[0]->task->endFrame = 10;
    typeName(path("one.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue.size(), 2);
    const RenderTaskPointer list = dialog->queue[1];
    // Keeps the old record alive, so that the later comparison of pointers is sound: a new record
    // cannot be given the address of one that still exists.
    const std::shared_ptr<OfflineRenderTaskInfo> kept = list->task;

    // Updated onto a frame of the range: refused, the entry as it was.
    dialog->customList->setText("5");
    typeName(path("one.png"));
    answers.add("OK");
    dialog->storeTask(list);
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen().back().text, overlapping);
    // Checks the pointer and then the content, so neither a replaced record nor one edited in
    // place would go unnoticed.
    EXPECT_EQ(list->task, kept);
    EXPECT_EQ(list->task->frameList, "20");
    EXPECT_EQ(answers.unexpected(), 0);
}

// Walks through the check in the order a user meets it: the completed name, the save question for
// an empty name, the overwrite question, the missing folder and last the queue. The arguments are
// an entry to leave out, the output type and the first and last frame.
TEST_F(RenderSetupTest, ValidateOutputFileCompletesTheNameAndAsksAboutFoldersAndFiles) {
    open();
    // The type decides the ending: here 1 completes a bare name to .png, 2 to .mp4 and 4 to .mkv.
    // An ending the type can write is kept as typed, upper case included. One it cannot write is
    // not replaced but added to, so e.mp4 with type 4 becomes e.mp4.mkv.
    struct Row {
        const char* typed;
        int type;
        const char* expected;
    } rows[] = {
        {"a", 1, "a.png"},     {"b.JPEG", 1, "b.JPEG"},   {"c.exr", 1, "c.exr"},
        {"d.mkv", 4, "d.mkv"}, {"e.mp4", 4, "e.mp4.mkv"}, {"f", 2, "f.mp4"},
    };
    for (const Row& row : rows) {
        typeName(path(row.typed));
        EXPECT_TRUE(dialog->validateOutputFile(nullptr, row.type, 0, 0)) << row.typed;
        // The completed name is written back to the field, so what the user sees is what will be
        // written.
        EXPECT_EQ(dialog->fileName->text(), path(row.expected));
        EXPECT_TRUE(dialog->outputAccepted);
    }
    EXPECT_TRUE(answers.seen().empty());

    // An empty name asks the save question; cancelling refuses without a message.
    typeName("");
    // An empty answer stands for a cancelled save question.
    window.imageAnswer.clear();
    EXPECT_FALSE(dialog->validateOutputFile(nullptr, 1, 0, 0));
    EXPECT_EQ(window.imageQuestions, 1);
    typeName("");
    EXPECT_FALSE(dialog->validateOutputFile(nullptr, 4, 0, 0));
    // With a video type the empty name leads to the video question, which is handed the type.
    EXPECT_EQ(window.lastVideoTypes, 4);
    EXPECT_TRUE(answers.seen().empty());

    // A chosen name that exists is not asked about again; a typed one is.
    touch("exists.png");
    window.imageAnswer = path("exists.png");
    typeName("");
    EXPECT_TRUE(dialog->validateOutputFile(nullptr, 1, 0, 0));
    EXPECT_TRUE(answers.seen().empty());
    // Typing the name again drops the acceptance that choosing it had given, so the same file is
    // asked about this time.
    typeName(path("exists.png"));
    answers.add("No");
    EXPECT_FALSE(dialog->validateOutputFile(nullptr, 1, 0, 0));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Overwrite file?");
    EXPECT_EQ(answers.seen()[0].text, "Output file already exists. Overwrite?");
    EXPECT_EQ(answers.seen()[0].type, 4);

    // A missing folder: the question, then the folder.
    typeName(path("new/sub/x.png"));
    answers.add("Yes");
    EXPECT_TRUE(dialog->validateOutputFile(nullptr, 1, 0, 0));
    EXPECT_EQ(answers.seen().back().title, "Create folder?");
    EXPECT_TRUE(QFileInfo(path("new/sub")).isDir());
    typeName(path("other/x.png"));
    answers.add("No");
    EXPECT_FALSE(dialog->validateOutputFile(nullptr, 1, 0, 0));
    // After No the disk is as it was: the folder is not made before the answer.
    EXPECT_FALSE(QFileInfo::exists(path("other")));

    // A folder that cannot be made: the alert.
    touch("plainfile");
    typeName(path("plainfile/inside/x.png"));
    answers.add("Yes");
    answers.add("OK");
    EXPECT_FALSE(dialog->validateOutputFile(nullptr, 1, 0, 0));
    EXPECT_EQ(answers.seen().back().title, "Error");
    EXPECT_EQ(answers.seen().back().text,
              "Failed to create folder. Aborting.\n\nTry creating it manually and submit again.");
    EXPECT_EQ(answers.seen().back().type, 3);

    // An accepted name skips the questions until the queue holds it.
    typeName(path("exists.png"));
    // The file exists on disk from the earlier step, so without this flag the overwrite question
    // would come.
    dialog->outputAccepted = true;
    EXPECT_TRUE(dialog->validateOutputFile(nullptr, 1, 0, 0));
    dialog->queue = {queuedEntry(path("exists.png"), 0, 0)};
    answers.add("OK");
    // Acceptance covers the questions about the disk, not the queue. An entry may have been queued
    // after the name was accepted, and two entries must not write one file.
    EXPECT_FALSE(dialog->validateOutputFile(nullptr, 1, 0, 0));
    EXPECT_EQ(answers.seen().back().text,
              "Render queue contains the same output filename.\n\nChange the filename and try again.");
    dialog->queue = {queuedEntry(path("seq.png"), 1, 10)};
    typeName(path("seq.png"));
    answers.add("OK");
    // Queued frames 1 to 10 and new frames 10 to 20 share frame 10. A shared range gives the
    // longer text, while the stills above get the short one.
    EXPECT_FALSE(dialog->validateOutputFile(nullptr, 1, 10, 20));
    EXPECT_EQ(answers.seen().back().text,
              "Render queue contains the same output filename\nand the frame range "
              "overlaps.\n\nChange the filename and try again.");
    EXPECT_EQ(answers.unexpected(), 0);
}

// An Image + MP4 (or MKV) entry writes a video beside its images: that video is one file whatever
// its frames, so it clashes with a queued entry's video, and an existing one is asked about.
TEST_F(RenderSetupTest, TheVideoBesideAnEntrysImagesIsCheckedAsItsImagesAre) {
    open(0, 100);
    dialog->setSequenceMode(true);
    // The message names the video: the name in the field is not what clashes.
    const auto refused = [this](const char* video) {
        // Uses the short text without the words about frames, since two videos of one name clash
        // even if their ranges are far apart.
        return "Render queue contains the same output filename.\n\n" + path(video) +
               "\n\nChange the filename and try again.";
    };
    // The queued entries hold frames 0 to 10 and the check runs for 20 to 30, so no image can
    // clash and a refusal must come from the video. Types 3 and 5 write images and take the
    // video's name from theirs: seq.png gives seq.mp4 or seq.mkv. The spelling in the message
    // follows the typed name, hence SEQ.mp4 against a queued seq.mp4.
    struct Row {
        RenderTaskPointer queued;
        const char* typed;
        int type;
        const char* video;
    } rows[] = {
        {queuedEntry("", 0, 10, path("seq.mp4")), "seq.png", 3, "seq.mp4"},
        {queuedEntry(path("seq.png"), 0, 10, path("seq.mkv")), "seq.png", 5, "seq.mkv"},
        {queuedEntry(path("seq.jpeg"), 0, 10, path("seq.mp4")), "SEQ.jpeg", 3, "SEQ.mp4"},
        // A video alone clashes as a video, not by frames that overlap.
        {queuedEntry(path("seq.png"), 0, 10, path("seq.mp4")), "seq.mp4", 2, "seq.mp4"},
        {queuedEntry("", 0, 10, path("m.mkv")), "M.mkv", 4, "M.mkv"},
    };
    for (const Row& row : rows) {
        // Run with the name both new and already accepted: acceptance must not get a clashing
        // video past the queue check.
        for (const bool accepted : {false, true}) {
            dialog->queue = {row.queued};
            typeName(path(row.typed));
            dialog->outputAccepted = accepted;
            const size_t before = answers.seen().size();
            answers.add("OK");
            EXPECT_FALSE(dialog->validateOutputFile(nullptr, row.type, 20, 30)) << row.typed << accepted;
            // Exactly one box more than before, and a fatal check, because the next line reads the
            // last box and would otherwise look at one from an earlier round.
            ASSERT_EQ(answers.seen().size(), before + 1) << row.typed << accepted;
            EXPECT_EQ(answers.seen().back().text, refused(row.video)) << row.typed << accepted;
        }
    }
    // Images alone of other frames write no video.
    dialog->queue = {rows[0].queued};
    typeName(path("seq.png"));
    const size_t asked = answers.seen().size();
    // Type 1 writes images alone. The queued seq.mp4 is then no clash, and the frame ranges are
    // apart as before.
    EXPECT_TRUE(dialog->validateOutputFile(nullptr, 1, 20, 30));
    EXPECT_EQ(answers.seen().size(), asked);

    // A video on disk under the name is asked about, named; No keeps it.
    dialog->queue.clear();
    // The video exists and shot.png does not, so the question can come from nothing but the video.
    // That is why its text names the file.
    touch("shot.mp4");
    typeName(path("shot.png"));
    answers.add("No");
    EXPECT_FALSE(dialog->validateOutputFile(nullptr, 3, 0, 10));
    ASSERT_EQ(answers.seen().size(), asked + 1);
    EXPECT_EQ(answers.seen().back().title, "Overwrite file?");
    EXPECT_EQ(answers.seen().back().text, "Output file already exists. Overwrite?\n\n" + path("shot.mp4"));
    EXPECT_FALSE(dialog->outputAccepted);

    // The name offered after an entry is queued moves past a video on disk and one in the queue.
    touch("clip_2.mp4");
    dialog->queue = {queuedEntry("", 0, 100, path("clip_3.mp4"))};
    // Selected by the stored type value and not by position, so the test does not depend on the
    // order of the choices.
    dialog->outputType->setCurrentIndex(dialog->outputType->findData(3));
    typeName(path("clip.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    EXPECT_EQ(text(dialog->queue.last()->task->videoFile), path("clip.mp4"));
    EXPECT_EQ(dialog->fileName->text(), path("clip_4.png"));
    EXPECT_EQ(answers.unexpected(), 0);
}

// Two checks that apply to the settings as a whole. Each is called directly first, then through
// addToQueue or storeTask, which must refuse for the same reasons.
TEST_F(RenderSetupTest, TheDenoiserLimitAndTheElementFormatAreChecked) {
    open();
    dialog->denoiser->setChecked(true);
    dialog->denoiserChoice->setCurrentIndex(dialog->denoiserChoice->findData(0));
    dialog->setRenderSize(7680, 7200);
    EXPECT_TRUE(dialog->checkDenoiserLimit());
    // One column more than the largest size accepted: 7681 x 7200 is 55,303,200 pixels against
    // 55,296,000. The two calls pin down the boundary from both sides.
    dialog->setRenderSize(7681, 7200);
    answers.add("OK");
    EXPECT_FALSE(dialog->checkDenoiserLimit());
    EXPECT_EQ(answers.seen().back().title, "Denoiser Error");
    // The size stays over the limit and the denoiser alone changes, so acceptance now depends on
    // the choice and not on the size.
    dialog->denoiserChoice->setCurrentIndex(dialog->denoiserChoice->findData(3));
    EXPECT_TRUE(dialog->checkDenoiserLimit()) << "the limit is the AI denoiser's";
    dialog->denoiserChoice->setCurrentIndex(dialog->denoiserChoice->findData(0));
    typeName(path("many.png"));
    answers.add("OK");
    EXPECT_FALSE(dialog->addToQueue(true));
    EXPECT_TRUE(dialog->queue.isEmpty()) << "nothing queued";
    // Back to a size the denoiser accepts, so that the refusals that follow can come from the file
    // format alone.
    dialog->setRenderSize(1280, 720);

    dialog->renderElements->setChecked(true);
    dialog->elementFlags = 2;
    dialog->separateFiles->setChecked(false);
    typeName(path("e.png"));
    answers.add("OK");
    // The format is taken from the ending of the name in the field. Three conditions meet here:
    // elements are on, they go into one file, and that file is a PNG. The two calls below lift one
    // condition each and are accepted.
    EXPECT_FALSE(dialog->checkElementsFormat());
    EXPECT_EQ(
        answers.seen().back().text,
        "Can't save multiple elements to the same file if the format is not EXR.\nCheck 'Separate files' or "
        "switch to EXR.");
    typeName(path("e.exr"));
    EXPECT_TRUE(dialog->checkElementsFormat());
    typeName(path("e.png"));
    dialog->separateFiles->setChecked(true);
    EXPECT_TRUE(dialog->checkElementsFormat());

    // Updating a queued entry is refused as adding it is, and leaves its record as it was.
    typeName(path("e.exr"));
    dialog->separateFiles->setChecked(false);
    ASSERT_TRUE(dialog->addToQueue(true));
    const RenderTaskPointer entry = dialog->queue.last();
    // Held so that a refused store can be told from one that replaced the record.
    const std::shared_ptr<OfflineRenderTaskInfo> kept = entry->task;
    // Each change breaks one rule and keeps the other: u.png has an allowed size but the wrong
    // format, u.exr has the right format but is one column too wide. The title shows which check
    // refused it.
    struct Change {
        const char* name;
        QSize size;
        const char* title;
    } changes[] = {{"u.png", QSize(1280, 720), "Error"}, {"u.exr", QSize(7681, 7200), "Denoiser Error"}};
    for (const Change& c : changes) {
        typeName(path(c.name));
        dialog->setRenderSize(c.size.width(), c.size.height());
        const size_t before = answers.seen().size();
        answers.add("OK");
        // The outcome is read from the message box and from the entry, whose record and output
        // name must both be the old ones.
        dialog->storeTask(entry);
        ASSERT_EQ(answers.seen().size(), before + 1) << c.name;
        EXPECT_EQ(answers.seen().back().title, c.title) << c.name;
        EXPECT_EQ(entry->task, kept) << c.name;
        EXPECT_EQ(text(entry->task->outputFile), path("e.exr")) << c.name;
    }
    EXPECT_EQ(answers.unexpected(), 0);
}

TEST_F(RenderSetupTest, CustomFrameListsAreParsedOrRefusedWithTheirMessages) {
    open(0, 100);
    dialog->customFrames->setChecked(true);
    // A list that leaves out frames would otherwise bring up the question about flicker over
    // skipped frames.
    dialog->reduceFlickering->setChecked(false);  // no interval warning
    typeName(path("c.png"));
    // The refused lists are an empty one, a negative number, a range without an end and an empty
    // item between commas. The accepted one has spaces, which the stored list drops.
    struct Row {
        const char* list;
        const char* title;  // null: accepted
    } rows[] = {
        {"", "Empty frame list"},       {"-3", "Invalid frame list"},    {"3-", "Invalid frame list"},
        {"1,,2", "Invalid frame list"}, {"1, 5, 7-25, 50-100", nullptr},
    };
    for (const Row& row : rows) {
        dialog->customList->setText(row.list);
        // An answer is added just for the rows that must be refused, so no spare answer waits to
        // close a box the accepted row should not open.
        if (row.title) answers.add("OK");
        // A new entry for every row: its null record afterwards shows that a refusal filled in
        // nothing.
        RenderTaskUiData e;
        EXPECT_EQ(dialog->buildEntry(e, false, false), row.title == nullptr) << row.list;
        if (row.title) {
            EXPECT_EQ(answers.seen().back().title, row.title);
            EXPECT_EQ(e.task, nullptr);
        } else {
            ASSERT_NE(e.task, nullptr);
            EXPECT_EQ(e.task->frameList, "1,5,7-25,50-100");
            // The ends of the range come from the list itself, 1 and 100, and not from the frame
            // fields.
            EXPECT_EQ(e.task->startFrame, 1);
            EXPECT_EQ(e.task->endFrame, 100);
            EXPECT_EQ(e.task->frameStep, 1);
        }
    }
    // The reversed range 5-3 counts as 3 to 5. Together with 1 and 2 it leaves no gap and is
    // stored as the single range 1-5. In the accepted list above, frames are missing between the
    // items, so nothing is joined.
    dialog->customList->setText("5-3, 1,2");
    RenderTaskUiData e;
    ASSERT_TRUE(dialog->buildEntry(e, false, false));
    EXPECT_EQ(e.task->frameList, "1-5");
    EXPECT_EQ(answers.unexpected(), 0);
}

// A list of one frame is a sequence of that frame: queued, loaded back and fitted to the
// animation as one, not taken for a still of the timeline's time.
TEST_F(RenderSetupTest, AFrameListOfOneFrameIsASequenceOfThatFrame) {
    open(0, 100, 24);
    dialog->setSequenceMode(true);
    dialog->customFrames->setChecked(true);
    dialog->reduceFlickering->setChecked(false);
    dialog->customList->setText("12");
    typeName(path("one.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    const RenderTaskPointer entry = dialog->queue.last();
    // The first and last frame are both 12, which would otherwise mean a still. The record must
    // still call itself a sequence after it was built from the controls.
    EXPECT_TRUE(entry->task->isSequence());
    EXPECT_EQ(entry->task->startFrame, 12);
    EXPECT_EQ(entry->task->endFrame, 12);
    EXPECT_EQ(entry->task->frameCount, 1);

    // Leaves sequence mode first, so that loading has to bring back the mode, the list option and
    // the text.
    dialog->stillRadio->click();
    dialog->loadTask(entry);
    EXPECT_TRUE(dialog->sequenceRadio->isChecked());
    EXPECT_TRUE(dialog->customFrames->isChecked());
    EXPECT_EQ(dialog->customList->text(), "12");

    // Kept while the animation has the frame (no message), removed as a sequence when not.
    entry->fps = 24;
    // Frames 0 to 50 still contain 12, so the entry is kept without a message.
    open(0, 50, 24);
    ASSERT_EQ(dialog->queue.size(), 1);
    EXPECT_TRUE(answers.seen().empty());
    answers.add("OK");
    // The animation now starts at 20 and frame 12 is gone. The message must count the entry as a
    // sequence and not as a lost camera, which is how a dropped still is reported.
    open(20, 50, 24);
    EXPECT_TRUE(dialog->queue.isEmpty());
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(answers.seen().back().text.contains("<b>One sequence</b> was removed"));
    EXPECT_EQ(answers.unexpected(), 0);
}

// Motion blur over skipped frames is not asked about: the job renders the frame before each
// frame it blurs.
TEST_F(RenderSetupTest, TheIntervalWarningComesWithFlickerOverSkippedFrames) {
    openDenoisedSequence();
    // The question needs flicker reduction and a step above 1 together. With both options on, step
    // 3 asks and step 1 does not, as no frame is skipped; blur alone at step 3 does not ask
    // either.
    struct Row {
        bool flicker, blur;
        int step;
        bool asked;
    } rows[] = {{true, false, 2, true},
                {false, true, 3, false},
                {true, true, 3, true},
                {true, true, 1, false},
                {false, false, 5, false}};
    for (const Row& row : rows) {
        dialog->reduceFlickering->setChecked(row.flicker);
        dialog->motionBlur->setChecked(row.blur);
        dialog->interval->setValue(row.step);
        typeName(path("i.png"));
        const size_t before = answers.seen().size();
        // Answering No abandons the entry, so buildEntry returns false in exactly the rows that
        // ask.
        if (row.asked) answers.add("No");
        RenderTaskUiData e;
        EXPECT_EQ(dialog->buildEntry(e, false, false), !row.asked);
        EXPECT_EQ(answers.seen().size() - before, row.asked ? 1u : 0u);
        if (row.asked) {
            EXPECT_EQ(answers.seen().back().title, "Warning");
        }
    }
}

// In All mode one click makes an entry per saved camera, in the cameras' order. The camera's name
// goes into the file name, while the entry's own name keeps it unchanged.
TEST_F(RenderSetupTest, AllCamerasGiveOneEntryPerCameraWithSanitisedNames) {
    app.addCamera("Front door");
    app.addCamera("Top:view", QSize(800, 600));
    app.addCamera("a/b?c", QSize(640, 480));
    open();
    EXPECT_EQ(dialog->enqueueAll->text(), "All (3)");
    dialog->enqueueAll->setChecked(true);
    // With this preset the entries take their size from their cameras: the second is 800 wide and
    // the third 480 high.
    dialog->preset->setCurrentIndex(0);
    typeName(path("out.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue.size(), 3);
    // The pattern is base name, underscore, camera name. Characters such as a space, colon, slash
    // or question mark become underscores; a slash left in place would point into another folder.
    EXPECT_EQ(text(dialog->queue[0]->task->outputFile), path("out_Front_door.png"));
    EXPECT_EQ(text(dialog->queue[1]->task->outputFile), path("out_Top_view.png"));
    EXPECT_EQ(text(dialog->queue[2]->task->outputFile), path("out_a_b_c.png"));
    EXPECT_EQ(dialog->queue[1]->task->width.toInt(), 800) << "the camera's own size";
    EXPECT_EQ(dialog->queue[2]->task->height.toInt(), 480);
    EXPECT_EQ(dialog->queue[0]->name, "Front door");
    // The next name offered is number 4 after three entries, although the camera files themselves
    // carry no number.
    EXPECT_EQ(dialog->fileName->text(), path("out_4.png"));
    EXPECT_EQ(dialog->queueItemCount, 3u);
    for (const RenderTaskPointer& e : dialog->queue) EXPECT_TRUE(e->enabled);
    EXPECT_EQ(answers.unexpected(), 0);
}

TEST_F(RenderSetupTest, ASecondAllWithTheSameBaseNameIsRefusedAndExistingCameraFilesAreAsked) {
    // Each entry writes <name>_<camera>; the base name alone would not catch a second add.
    ASSERT_TRUE(queueBothCameras("A", "B", "out.png"));
    typeName(path("out.png"));
    answers.add("OK");
    EXPECT_FALSE(dialog->addToQueue(true));
    // The two entries are those of the first add. The refused add must take back or never insert
    // its own entries, even if a later camera is the one that fails.
    EXPECT_EQ(dialog->queue.size(), 2) << "nothing half-queued";
    EXPECT_EQ(answers.seen().back().text, "Render queue contains the same output filename.\n\n" +
                                              path("out_A.png") + "\n\nChange the filename and try again.")
        << "the camera's file is named: the field holds the base name";
    dialog->queue.clear();
    dialog->clearQueueWidgets();
    // The file of the second camera alone exists, so camera A passes its checks before B asks. No
    // must still leave the queue empty, without A in it.
    touch("shot_B.png");
    typeName(path("shot.png"));
    answers.add("No");
    EXPECT_FALSE(dialog->addToQueue(true));
    EXPECT_EQ(answers.seen().back().title, "Overwrite file?");
    EXPECT_TRUE(dialog->queue.isEmpty());
    // The same name again, this time answered with Yes, queues both cameras.
    typeName(path("shot.png"));
    answers.add("Yes");
    EXPECT_TRUE(dialog->addToQueue(true));
    EXPECT_EQ(dialog->queue.size(), 2);
}

// The queue is empty before the add, so this clash is between the entries of one add. A check
// against the queue as it stood before the click would miss it.
TEST_F(RenderSetupTest, TwoCamerasOfOneAddThatWriteTheSameFileAreRefused) {
    // "Hall 1" and "Hall:1" both become out_Hall_1.png: the second would overwrite the first.
    app.addCamera("Hall 1", QSize(1280, 720), 0);
    app.addCamera("Hall:1", QSize(1280, 720), 0);
    window.groups = QStringList{"Ground floor"};
    // Runs once for each mode that makes several entries. Both cameras are in group 0, so the two
    // modes work on the same pair.
    for (bool group : {false, true}) {
        SCOPED_TRACE(group ? "Group" : "All");
        open();
        (group ? dialog->enqueueGroup : dialog->enqueueAll)->setChecked(true);
        typeName(path("out.png"));
        answers.add("OK");
        EXPECT_FALSE(dialog->addToQueue(true));
        EXPECT_TRUE(dialog->queue.isEmpty()) << "nothing half-queued";
        EXPECT_EQ(answers.seen().back().text, "Render queue contains the same output filename.\n\n" +
                                                  path("out_Hall_1.png") +
                                                  "\n\nChange the filename and try again.");
        // The refusal also leaves nothing behind on disk.
        EXPECT_FALSE(QFileInfo::exists(path("out_Hall_1.png")));
    }
    EXPECT_EQ(answers.unexpected(), 0);
}

// An entry needs a camera it can return to later, so queueing the current view saves it as a new
// camera. This checks how often that happens and that Start's direct render does without it.
TEST_F(RenderSetupTest, TheCurrentCameraIsSavedOncePerOpeningForTheQueue) {
    open();
    typeName(path("cur.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(app.cameras.size(), 1u);
    EXPECT_EQ(app.cameras[0]->objectName(), "Camera 0 (render queue)");
    EXPECT_EQ(dialog->queue[0]->name, "Camera 0 (render queue)");
    // The entry refers to the saved camera itself and not just to its name.
    EXPECT_EQ(dialog->queue[0]->camera.data(), app.cameras[0].get());
    // No name is typed in between: the first add moved the field on to cur_2.png, so the second
    // does not clash with it.
    ASSERT_TRUE(dialog->addToQueue(true));
    EXPECT_EQ(app.cameras.size(), 1u) << "reused within the opening";
    EXPECT_EQ(dialog->fileName->text(), path("cur_3.png"));
    open();
    {
        // Goes back to the current view without running what is connected to the box. The braces
        // end the blocking right after the selection, so later changes send their signals again.
        const QSignalBlocker b(dialog->cameraChoice);
        dialog->cameraChoice->setCurrentIndex(0);
    }
    ASSERT_TRUE(dialog->addToQueue(true));
    EXPECT_EQ(app.cameras.size(), 2u) << "a new opening makes a new one";
    // Start's own add makes no camera.
    app.refuseCameras = true;
    open();
    {
        const QSignalBlocker b(dialog->cameraChoice);
        dialog->cameraChoice->setCurrentIndex(0);
    }
    RenderTaskUiData e;
    ASSERT_TRUE(dialog->buildEntry(e, true, false));
    EXPECT_TRUE(e.camera.isNull());
    EXPECT_TRUE(e.name.isEmpty());
}

// The number after the size is the camera's group. "Other" belongs to group 1 and has to stay out
// although it stands between the two cameras of group 0.
TEST_F(RenderSetupTest, GroupModeTriesEveryCameraOfTheGroup) {
    app.addCamera("G1", QSize(1280, 720), 0);
    app.addCamera("Other", QSize(1280, 720), 1);
    app.addCamera("G2", QSize(1280, 720), 0);
    window.groups = QStringList{"Interior", "Exterior"};
    open();
    dialog->enqueueGroup->setChecked(true);
    dialog->groupChoice->setCurrentIndex(0);
    typeName(path("g.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue.size(), 2);
    EXPECT_EQ(dialog->queue[0]->name, "G1");
    EXPECT_EQ(dialog->queue[1]->name, "G2");
    EXPECT_EQ(text(dialog->queue[1]->task->outputFile), path("g_G2.png"));
}

TEST_F(RenderSetupTest, OutputNamesMoveOnPastUsedNumbers) {
    open(0, 100);
    dialog->setSequenceMode(true);
    // A number at the end is counted on, so s_7 becomes s_8. A name without one gets _2, as the
    // plain name counts as the first.
    struct Row {
        const char* typed;
        const char* next;
    } rows[] = {{"s_7.png", "s_8.png"}, {"plain.png", "plain_2.png"}};
    for (const Row& row : rows) {
        typeName(path(row.typed));
        ASSERT_TRUE(dialog->addToQueue(true)) << row.typed;
        EXPECT_EQ(dialog->fileName->text(), path(row.next)) << row.typed;
        // Emptied so that the entry of one row cannot use up a number in the next.
        dialog->queue.clear();
    }
    // A field of "_12.png" alone: the number must follow something.
    typeName("_12.png");
    ASSERT_TRUE(dialog->addToQueue(true));
    EXPECT_EQ(dialog->fileName->text(), "_12_2.png");
    dialog->queue.clear();
    // Number 2 is taken on disk and number 3 in the queue, so the name that follows t.png is
    // t_4.png.
    touch("t_2.png");
    dialog->queue = {queuedEntry(path("t_3.png"), 0, 100)};
    typeName(path("t.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    EXPECT_EQ(dialog->fileName->text(), path("t_4.png")) << "on disk and in the queue are skipped";
    // The number in the title comes from the place in the queue, one entry being there before, and
    // has nothing to do with the number in the file name.
    EXPECT_EQ(dialog->queue.last()->name, "Render Task #2");
}

TEST_F(RenderSetupTest, ASequenceEntryIsNumberedAfterTheQueue) {
    open(0, 100);
    dialog->setSequenceMode(true);
    // Two entries are put in directly, so the added sequence is the third and is numbered as such.
    dialog->queue = {queuedEntry(path("x1.png"), 0, 0), queuedEntry(path("x2.png"), 0, 0)};
    typeName(path("seq.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    EXPECT_EQ(dialog->queue.last()->name, "Render Task #3");
    EXPECT_EQ(dialog->queue.last()->sceneState, "CURRENT");
    // Both ends count: 0 to 100 is 101 frames.
    EXPECT_EQ(dialog->queue.last()->task->frameCount, 101);
}

TEST_F(RenderSetupTest, TheSceneStateIsResolvedFromTheChoiceTheCameraAndTheGroup) {
    app.states = QStringList{"ORIGINAL SCENE", "Day", "Night"};
    // The last two arguments are the camera's group and the index of its own scene state, with -1
    // for none. Linked has state 2, "Night"; Grouped has no state of its own but is in group 0,
    // whose state is set to 1, "Day"; Free has neither.
    nebx::CameraConfig* linked = app.addCamera("Linked", QSize(1280, 720), 0, 2);
    nebx::CameraConfig* grouped = app.addCamera("Grouped", QSize(1280, 720), 0, -1);
    nebx::CameraConfig* free = app.addCamera("Free", QSize(1280, 720), -1, -1);
    window.groupStates[0] = 1;
    open();
    // The camera's own state wins over its group's, so Linked gives "Night" even under the group
    // choice. With neither to be found the result is "NONE". A state picked by name is taken
    // whatever the camera has, and the current state of a sequence becomes "CURRENT" without a
    // camera.
    struct Row {
        QComboBox* choice;
        const char* text;
        const char* first;
        nebx::CameraConfig* camera;
        const char* expected;
    } rows[] = {
        {dialog->stillStateChoice, "<camera scene state>", "<camera scene state>", linked, "Night"},
        {dialog->stillStateChoice, "<camera scene state>", "<camera scene state>", free, "NONE"},
        {dialog->stillStateChoice, "<group scene state>", "<camera scene state>", grouped, "Day"},
        {dialog->stillStateChoice, "<group scene state>", "<camera scene state>", linked, "Night"},
        {dialog->stillStateChoice, "<group scene state>", "<camera scene state>", free, "NONE"},
        {dialog->stillStateChoice, "Day", "<camera scene state>", free, "Day"},
        {dialog->sequenceStateChoice, "<current scene state>", "<current scene state>", nullptr, "CURRENT"},
        {dialog->sequenceStateChoice, "Night", "<current scene state>", nullptr, "Night"},
    };
    for (const Row& row : rows) {
        row.choice->setCurrentIndex(row.choice->findText(row.text));
        RenderTaskUiData e;
        // The third argument is the text of the box's first choice, which differs between the
        // still box and the sequence box.
        dialog->resolveSceneState(e, row.choice, row.first, row.camera);
        EXPECT_EQ(e.sceneState, row.expected) << row.text;
    }
}

// A round trip: queue the controls, change them, load the entry and compare, then store and look
// at what was replaced. Loading writes to the controls and storing writes to the entry.
TEST_F(RenderSetupTest, LoadingAnEntryBringsItsSettingsBackAndStoringRebuildsItInPlace) {
    app.states = QStringList{"ORIGINAL SCENE", "Dusk"};
    app.addCamera("Cam");
    open(0, 100);
    dialog->setSequenceMode(true);
    dialog->samples->setValue(77);
    dialog->cameraType->setCurrentIndex(dialog->cameraType->findData(5));
    dialog->orthoWidth->setValue(12.5);
    dialog->sequenceStateChoice->setCurrentIndex(dialog->sequenceStateChoice->findText("Dusk"));
    dialog->interval->setValue(2);
    dialog->lightCache->setChecked(false);
    dialog->reduceFlickering->setChecked(false);  // no interval warning
    typeName(path("load.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    const RenderTaskPointer entry = dialog->queue[0];
    EXPECT_EQ(entry->sceneState, "Dusk");
    EXPECT_EQ(entry->task->frameStep, 2);
    // Frames 0, 2, 4 and so on up to 100 make 51.
    EXPECT_EQ(entry->task->frameCount, 51);

    // The mode, the samples and the camera type are moved away from the entry's values, so that
    // finding them again proves the load and not just unchanged controls.
    dialog->stillRadio->click();
    dialog->samples->setValue(5);
    dialog->cameraType->setCurrentIndex(0);
    dialog->loadTask(entry);
    EXPECT_TRUE(dialog->sequenceRadio->isChecked());
    EXPECT_EQ(dialog->samples->value(), 77);
    EXPECT_EQ(dialog->cameraType->currentData().toInt(), 5);
    EXPECT_DOUBLE_EQ(dialog->orthoWidth->value(), 12.5);
    EXPECT_EQ(dialog->sequenceStateChoice->currentText(), "Dusk");
    EXPECT_EQ(dialog->interval->value(), 2);
    EXPECT_FALSE(dialog->lightCache->isChecked());
    EXPECT_EQ(dialog->fileName->text(), path("load.png"));
    // The entry already owns this name, so storing it back must not ask about files under it.
    EXPECT_TRUE(dialog->outputAccepted);

    // Store: the same entry, a new record, its place kept.
    const std::shared_ptr<OfflineRenderTaskInfo> old = entry->task;
    dialog->samples->setValue(99);
    dialog->storeTask(entry);
    // The entry object stays the same and just its record is exchanged. Whoever holds the entry
    // therefore sees the new settings, while whoever took the record keeps the old ones.
    EXPECT_EQ(dialog->queue[0], entry);
    EXPECT_NE(entry->task, old);
    EXPECT_EQ(entry->task->samples, 99);
    EXPECT_EQ(old->samples, 77) << "a record already handed over never changes";

    // A state that went leaves both choices without a selection.
    entry->sceneState = "Gone";
    dialog->loadTask(entry);
    EXPECT_EQ(dialog->stillStateChoice->currentIndex(), -1);
    EXPECT_EQ(dialog->sequenceStateChoice->currentIndex(), -1);

    // Storing in "All" is refused.
    dialog->stillRadio->click();
    dialog->enqueueAll->setChecked(true);
    answers.add("OK");
    dialog->storeTask(entry);
    EXPECT_EQ(answers.seen().back().text, "Can't overwrite queue item while camera enqueue mode is 'All'");
    EXPECT_EQ(answers.seen().back().type, 2);
    EXPECT_EQ(entry->task->samples, 99);
}

// Discard throws away the whole queue and asks first; deleteTask takes out a single entry and
// leaves the others. The widget count has to follow down to zero.
TEST_F(RenderSetupTest, DiscardAsksAndDeleteRemovesTheEntry) {
    open();
    typeName(path("d.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_TRUE(dialog->addToQueue(true));
    answers.add("No");
    dialog->trashButton->click();
    EXPECT_EQ(answers.seen().back().title, "Discard queue?");
    EXPECT_EQ(answers.seen().back().text, "The render queue will be lost. Continue?");
    EXPECT_EQ(dialog->queue.size(), 2);
    dialog->deleteTask(dialog->queue[0]);
    EXPECT_EQ(dialog->queue.size(), 1);
    answers.add("Yes");
    dialog->trashButton->click();
    EXPECT_TRUE(dialog->queue.isEmpty());
    EXPECT_EQ(dialog->queueItemCount, 0u);
}

// ---- Queue item

TEST(RenderQueueItem, AStillShowsItsCameraAndABlackThumbnail) {
    // Declared before the entry and the widget, so it outlives both.
    nebx::CameraConfig camera;
    camera.setObjectName("Hall");
    auto e = std::make_shared<RenderTaskUiData>();
    e->name = "Hall";
    e->camera = &camera;
    e->sceneState = "NONE";
    e->task = std::make_shared<OfflineRenderTaskInfo>();
    // Equal first and last frames without the one-frame mark make this a still, at frame 10 of the
    // animation.
    e->task->startFrame = e->task->endFrame = 10;
    e->task->width = 640;
    e->task->height = 360;
    e->task->samples = 12;
    e->task->denoise = true;
    e->task->outputFile = "/out/hall.png";
    RenderQueueItemWidget item(e);
    EXPECT_TRUE(e->enabled);
    EXPECT_EQ(item.objectName(), "thumbnail");
    const QImage thumb = item.thumbnailLabel()->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(thumb.size(), QSize(144, 81));
    EXPECT_EQ(QColor(thumb.pixel(70, 40)), QColor(Qt::black));
    // Four parts separated by line breaks: camera type, size, scene state and frames. A still has
    // no frames to show, so the text ends with the break.
    EXPECT_EQ(item.summaryLabel()->text(), "Perspective\n640x360\n<none>\n") << "no internal state name";
    const QStringList tip = item.toolTip().split('\n');
    EXPECT_TRUE(tip.contains("Scene State: <none>"));
    EXPECT_EQ(tip[0], "Hall [Still image]");
    EXPECT_TRUE(tip.contains("Camera: Hall"));
    EXPECT_TRUE(tip.contains("Denoiser: On"));
    // The record holds no light cache setting. An unset value reads N/A, which is different from
    // Off.
    EXPECT_TRUE(tip.contains("Light cache: N/A"));
    EXPECT_TRUE(tip.contains("Samples: 12"));
    EXPECT_TRUE(tip.contains("Output file: /out/hall.png"));
    // Compares the start of each line, because the value that would follow is not known and a
    // search for whole lines could miss it.
    for (const QString& line : tip) {
        EXPECT_FALSE(line.startsWith("FPS: "));
        EXPECT_FALSE(line.startsWith("Motion blur: "));
        EXPECT_FALSE(line.startsWith("Video file: "));
    }
}

// Gives an invalid colour when the label has no picture, so a comparison fails cleanly instead of
// reading a pixel of an empty image.
QColor thumbnailCentre(const RenderQueueItemWidget& item) {
    const QImage thumb = item.thumbnailLabel()->pixmap(Qt::ReturnByValue).toImage();
    return thumb.isNull() ? QColor() : QColor(thumb.pixel(thumb.width() / 2, thumb.height() / 2));
}

// Makes a picture of one colour in the size of the item's thumbnail, so the middle pixel tells
// which picture is shown.
QPixmap filled(Qt::GlobalColor colour) {
    QImage picture(144, 81, QImage::Format_ARGB32);
    picture.fill(colour);
    return QPixmap::fromImage(picture);
}

// The current view's camera is saved for the entry before the viewport has taken its picture:
// the entry shows black only until the picture comes, then the camera's view.
TEST_F(RenderSetupTest, AStillOfTheCurrentViewShowsItsCamerasPictureOnceTaken) {
    open();
    typeName(path("cur.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(app.cameras.size(), 1u);
    const QList<RenderQueueItemWidget*> items = dialog->findChildren<RenderQueueItemWidget*>();
    ASSERT_EQ(items.size(), 1);
    const RenderQueueItemWidget& item = *items[0];
    EXPECT_EQ(thumbnailCentre(item), QColor(Qt::black)) << "no picture yet";
    // Two pictures in turn: the second shows that the item keeps following the camera and does not
    // stop after the first one.
    for (Qt::GlobalColor taken : {Qt::red, Qt::green}) {
        app.cameras[0]->setThumbnail(filled(taken));
        EXPECT_EQ(thumbnailCentre(item), QColor(taken));
        // The picture is also stored in the entry, so it does not depend on the widget or the
        // camera alone.
        EXPECT_FALSE(dialog->queue[0]->thumbnail.isNull());
    }
    // Destroys the camera while the entry and its widget live on. Neither may need it to go on
    // showing the last picture.
    app.cameras.clear();  // the camera deleted: the entry keeps its last picture
    EXPECT_EQ(thumbnailCentre(item), QColor(Qt::green));
}

TEST(RenderQueueItem, OnlyAStillFollowsItsCamerasPicture) {
    nebx::CameraConfig camera, other;
    // Three cases: a still with its own camera, a sequence, and a still moved to another camera.
    // The last one must no longer react to the camera it was built with.
    struct Case {
        int first, last;
        nebx::CameraConfig* entryCamera;
        bool follows;
    } cases[] = {{10, 10, &camera, true}, {0, 100, &camera, false}, {10, 10, &other, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        auto e = queuedEntry("/out/a.png", c.first, c.last);
        // The widget is always built on the first camera; the case's camera is set afterwards. So
        // updateSummary has to change over what the item follows, not just its texts.
        e->camera = &camera;
        RenderQueueItemWidget item(e);
        e->camera = c.entryCamera;  // rebuilt with another camera
        item.updateSummary();
        // It is the first camera that gets the picture in all three cases. It also keeps the
        // picture from the first case, so the later items meet a camera that already has one and
        // must still end up without it.
        camera.setThumbnail(filled(Qt::red));
        EXPECT_EQ(thumbnailCentre(item) == QColor(Qt::red), c.follows);
        EXPECT_EQ(e->thumbnail.isNull(), !c.follows);
    }
}

// Checks the sequence's form of the summary and the tooltip, first for a range and then for a list
// set on the same record.
TEST(RenderQueueItem, SequencesShowTheirFramesAndAnUnknownTypeShowsNothing) {
    auto e = std::make_shared<RenderTaskUiData>();
    e->name = "Render Task #1";
    e->fps = 25;
    // A type without a name of its own. It must give an empty first line and an empty value in the
    // tooltip, not the name of some other type.
    e->cameraType = 7;
    e->sceneState = "CURRENT";
    e->task = std::make_shared<OfflineRenderTaskInfo>();
    e->task->startFrame = 0;
    e->task->endFrame = 100;
    e->task->frameCount = 101;
    e->task->videoFile = "/out/v.mp4";
    RenderQueueItemWidget item(e);
    // The size reads 0x0 because the record's width and height were never set. The range and the
    // rate follow the scene state as lines of their own.
    EXPECT_EQ(item.summaryLabel()->text(), "\n0x0\n<current scene state>\n0-100\n@ 25 fps");
    QStringList tip = item.toolTip().split('\n');
    EXPECT_TRUE(tip.contains("Scene State: <current scene state>"));
    EXPECT_TRUE(tip.contains("Frames: 0-100 (101 total)"));
    EXPECT_TRUE(tip.contains("FPS: 25"));
    EXPECT_TRUE(tip.contains("Video file: /out/v.mp4"));
    EXPECT_TRUE(tip.contains("Motion blur: N/A"));
    EXPECT_TRUE(tip.contains("Camera type: "));
    const QImage thumb = item.thumbnailLabel()->pixmap(Qt::ReturnByValue).toImage();
    // A point near the left edge. A sequence gets a drawing on a clear background, unlike the
    // black fill of a still without a picture.
    EXPECT_EQ(qAlpha(thumb.pixel(5, 40)), 0) << "transparent outside the drawing";

    // The record is changed in place, so nothing tells the widget. It shows the list once
    // updateSummary has read the record again.
    e->task->frameList = "1-12";
    e->task->frameCount = 12;
    item.updateSummary();
    // The words for the list take the place of the range and the rate at the end of the summary.
    EXPECT_TRUE(item.summaryLabel()->text().endsWith("Custom frame list"));
    tip = item.toolTip().split('\n');
    EXPECT_TRUE(tip.contains("Custom frame list (12 frames)"));
}

TEST(RenderQueueItem, TheTitleIsWholeWhereTheQueueHasRoomAndElidedWhereNot) {
    auto e = std::make_shared<RenderTaskUiData>();
    e->name = "Camera 12 (added to the render queue)";
    e->task = std::make_shared<OfflineRenderTaskInfo>();
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    // Not deleted by hand: adding it to the layout makes the panel its parent, and the panel
    // destroys it.
    auto* item = new RenderQueueItemWidget(e);
    column->addWidget(item);
    const int minimum = item->minimumSizeHint().width();
    // Wide, narrow and wide again: the last case proves that the full title comes back after it
    // was cut. The narrow width never goes below the entry's own minimum, as the layout could not
    // give it less.
    const struct {
        int width;
        bool whole;
    } cases[] = {{600, true}, {std::max(minimum, 180), false}, {450, true}};
    panel.show();
    for (const auto& c : cases) {
        panel.resize(c.width, 200);
        // The new width reaches the item through the layout's events, which have to be handled
        // before the title is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(item->title() == e->name, c.whole) << c.width << ": " << item->title().toStdString();
        EXPECT_EQ(item->title().contains(QChar(0x2026)), !c.whole) << c.width;
        // If the title counted towards the minimum width, a long name would force the queue wider
        // and never be shortened.
        EXPECT_EQ(item->minimumSizeHint().width(), minimum) << "the title does not widen the entry";
    }
    // A name that fits is shown as it is, without an ellipsis.
    item->setTitleElided("Hall");
    EXPECT_EQ(item->title(), "Hall");
}

TEST(RenderQueueItem, TheTitleIsElidedAndTheBoxTogglesTheEntry) {
    auto e = std::make_shared<RenderTaskUiData>();
    e->name = "A very long camera name that does not fit into the title of the entry";
    e->task = std::make_shared<OfflineRenderTaskInfo>();
    RenderQueueItemWidget item(e);
    // The expected text is worked out with the widget's own font, since what fits into 120 pixels
    // differs from one system font to the next. The middle is cut, which keeps both ends of the
    // name readable.
    EXPECT_EQ(item.title(), item.fontMetrics().elidedText(e->name, Qt::ElideMiddle, 120));
    EXPECT_TRUE(item.title().contains(QChar(0x2026)));
    QSignalSpy toggled(&item, &RenderQueueItemWidget::taskToggled);
    // Switching the box off has to do two things: change the entry, which decides whether the
    // batch takes it, and send the signal whose second argument is the new state.
    item.setChecked(false);
    EXPECT_FALSE(e->enabled);
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_FALSE(toggled[0][1].toBool());
    // An entry that is switched off can still be edited, updated and deleted.
    EXPECT_TRUE(item.editButton()->isEnabled());
    EXPECT_TRUE(item.updateButton()->isEnabled());
    EXPECT_TRUE(item.deleteButton()->isEnabled());
    EXPECT_EQ(RenderQueueItemWidget::onOffText(QVariant()), "N/A");
    EXPECT_EQ(RenderQueueItemWidget::onOffText(QVariant(false)), "Off");
}

TEST(RenderQueueItem, UpdateEmitsStoreThenShowsTheNewValues) {
    auto e = std::make_shared<RenderTaskUiData>();
    e->name = "E";
    e->task = std::make_shared<OfflineRenderTaskInfo>();
    RenderQueueItemWidget item(e);
    // Takes the part of the dialog: it puts a new record into the entry, as a real store does. It
    // runs directly within the signal, so the record is new by the time the signal returns.
    QObject::connect(&item, &RenderQueueItemWidget::storeTask, [](std::shared_ptr<RenderTaskUiData> t) {
        t->task = std::make_shared<OfflineRenderTaskInfo>();
        t->task->width = 320;
        t->task->height = 200;
    });
    item.updateButton()->defaultAction()->trigger();
    // The new size can appear only if the summary is read after the signal and through the entry.
    // Reading earlier, or holding on to the old record, would show the old values.
    EXPECT_TRUE(item.summaryLabel()->text().contains("320x200"));
}

// ---- Batch

TEST_F(RenderSetupTest, TwoStillsMakeTheBatchInItsOrder) {
    app.states = QStringList{"ORIGINAL SCENE"};
    app.addCamera("A");
    app.addCamera("B");
    open();
    {
        const QSignalBlocker b(dialog->cameraChoice);
        // The first choice of the box is the current view, so 1 and 2 are the saved cameras A and
        // B.
        dialog->cameraChoice->setCurrentIndex(1);
    }
    typeName(path("a.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->cameraChoice->setCurrentIndex(2);
    ASSERT_TRUE(dialog->addToQueue(true));
    QSignalSpy sizes(dialog.get(), &TamiroRenderStartDialog::startedBatchSize);
    // Changed after both entries were queued. It does not belong to them, but Start also saves the
    // controls as defaults, which the last check looks for.
    dialog->samples->setValue(33);
    dialog->onStart();
    // One opening record, twelve for each entry and one closing record, 26 in all. Entry A takes
    // places 1 to 12 and entry B places 13 to 24.
    std::vector<int> expected = {12};
    for (int i = 0; i < 2; ++i) {
        expected.insert(expected.end(), {8, 9});
        // This form of insert takes a count and a value: it appends the value 10 eight times, one
        // for each property, not the two numbers 8 and 10.
        expected.insert(expected.end(), 8, 10);
        expected.insert(expected.end(), {1, 4});
    }
    expected.push_back(13);
    EXPECT_EQ(taskTypes(), expected);
    const char* names[] = {"sequenceFPS",       "snapshotOrthoWidth", "snapshotFovX",
                           "snapshotFovY",      "snapshotEyeDistMM",  "snapshotRotFocus",
                           "snapshotTopBottom", "sequenceVideoPreset"};
    const int types[] = {QMetaType::Float, QMetaType::Float, QMetaType::Float, QMetaType::Float,
                         QMetaType::Float, QMetaType::Bool,  QMetaType::Bool,  QMetaType::Int};
    // The first entry's property records are at places 3 to 10, after the opening record and two
    // others. Name, value type and order are all checked.
    for (int i = 0; i < 8; ++i) {
        auto* p = static_cast<SetAppPropertyTaskInfo*>(app.tasks[size_t(3 + i)].get());
        EXPECT_EQ(p->name, QByteArray(names[i]));
        EXPECT_EQ(int(p->value.userType()), types[i]) << names[i];
        // Looks the name up among the properties the class declares. A misspelt name gives -1
        // here, while setting it at run time might go unnoticed.
        EXPECT_GE(AppProps::staticMetaObject.indexOfProperty(names[i]), 0) << names[i];
    }
    EXPECT_EQ(static_cast<SetCameraTaskInfo*>(app.tasks[1].get())->name, "A");
    // Twelve places after camera A, which confirms that the second entry's block begins where the
    // first one ends.
    EXPECT_EQ(static_cast<SetCameraTaskInfo*>(app.tasks[13].get())->name, "B");
    auto* render = static_cast<OfflineRenderTaskInfo*>(app.tasks[11].get());
    EXPECT_EQ(render->initiatedFrom, kInitiatedFromRenderQueue);
    EXPECT_TRUE(render->continuous);
    EXPECT_EQ(render->taskId, -1);
    EXPECT_FALSE(render->useUiParams.isValid());
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes[0][0].toInt(), 2);
    // Start takes the entries over, so a second Start does not render them again.
    EXPECT_TRUE(dialog->queue.isEmpty());
    EXPECT_EQ(props.snapshotSamplesDefault(), 33) << "the defaults were written back";
}

// Limits that cut the queue: sequences fitted into them or dropped, and stills of no camera
// dropped, the message counting each kind as one or as more.
TEST_F(RenderSetupTest, FittingTheQueueToNewLimitsCountsWhatChanged) {
    const struct {
        int each;  // entries of each kind
        QString text;
    } cases[] = {
        {1,
         "Frame range for <b>one sequence</b> in the render queue has<br/>been adjusted to fit the current "
         "animation limits.<br/><br/><b>One sequence</b> was removed from the queue because its<br/>frame range "
         "was completely outside current animation limits.<br/><br/><b>One camera</b> was removed from the "
         "queue<br/>because it was removed from the scene."},
        {2,
         "Frame ranges for <b>2 sequence</b> in the render queue have<br/>been adjusted to fit the current "
         "animation limits.<br/><br/><b>2 sequences</b> were removed from the queue because their<br/>frame "
         "range was completely outside current animation limits.<br/><br/><b>2 cameras</b> were removed from "
         "the queue<br/>because they were removed from the scene."},
    };
    for (const auto& c : cases) {
        dialog->queue = {queuedEntry(path("kept.png"), 10, 20)};
        // Against an animation of 0 to 100, the first kind (50 to 150) is cut at 100, the second
        // (200 to 300) lies wholly outside and goes, and the third is a still without a camera and
        // goes too. With two of each kind, three entries remain: the one that fitted and the two
        // that were cut.
        for (int i = 0; i < c.each; ++i)
            dialog->queue << queuedEntry(path("cut.png"), 50 + i, 150)
                          << queuedEntry(path("out.png"), 200 + i, 300)
                          << queuedEntry(path("still.png"), 0, 0);
        answers.add("OK");
        dialog->fitQueueToAnimation(0, 100, 1.0);
        ASSERT_FALSE(answers.seen().empty());
        EXPECT_EQ(answers.seen().back().title, "Render queue changed");
        EXPECT_EQ(answers.seen().back().text, c.text) << c.each;
        ASSERT_EQ(dialog->queue.size(), 1 + c.each);
        EXPECT_EQ(dialog->queue.last()->task->endFrame, 100);
    }
    EXPECT_EQ(answers.unexpected(), 0);
}

TEST_F(RenderSetupTest, DisabledEntriesAndDeletedCamerasLeaveTheirRecordsOut) {
    ASSERT_TRUE(queueBothCameras("A", "Gone", "x.png"));
    // The camera goes while its entry waits, without the dialog being opened again, so the fit at
    // opening has no chance to remove the entry.
    app.removeCamera("Gone");
    dialog->onStart();
    std::vector<int> types = taskTypes();
    // The entry is still rendered, as the next check shows. It just brings no record to set a
    // camera that no longer exists.
    EXPECT_EQ(std::count(types.begin(), types.end(), 8), 1) << "no camera record for the deleted camera";
    EXPECT_EQ(std::count(types.begin(), types.end(), 1), 2);

    app.tasks.clear();
    open();
    typeName(path("y.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    for (const RenderTaskPointer& e : dialog->queue) e->enabled = false;
    QSignalSpy sizes(dialog.get(), &TamiroRenderStartDialog::startedBatchSize);
    dialog->onStart();
    // With every entry switched off the opening and closing records remain, and the batch reports
    // a size of 0.
    EXPECT_EQ(taskTypes(), (std::vector<int>{12, 13}));
    EXPECT_EQ(sizes[0][0].toInt(), 0);
}

TEST_F(RenderSetupTest, AnEntryWhoseSceneStateIsGoneStartsNothingAndSaysWhich) {
    app.states = QStringList{"ORIGINAL SCENE", "Bright"};
    open();
    typeName(path("a.png"));
    dialog->stillStateChoice->setCurrentIndex(dialog->stillStateChoice->findText("Bright"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue.last()->sceneState, "Bright");
    // Renamed in the States tab while the entry waited.
    app.states = QStringList{"ORIGINAL SCENE", "Warm"};
    answers.add("OK");
    dialog->onStart();
    EXPECT_TRUE(app.tasks.empty()) << "nothing rendered under the entry's name in another state";
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen().back().title, "Scene state not found");
    EXPECT_TRUE(answers.seen().back().text.contains("renders the scene state \"Bright\", which is no longer"))
        << answers.seen().back().text.toStdString();
    ASSERT_EQ(dialog->queue.size(), 1) << "the entry stays, to be given another state";
    // Given a state the scene has, it starts the batch.
    dialog->queue.last()->sceneState = "Warm";
    dialog->onStart();
    // Collects the scene states in the order they would be applied, which shows the effect of the
    // batch without depending on the places of the records.
    QStringList applied;
    for (const TaskPointer& t : app.tasks)
        if (t->type == kTaskSetSceneState) applied << static_cast<SetSceneStateTaskInfo&>(*t).name;
    EXPECT_EQ(applied, QStringList{"Warm"});
    // A disabled entry is not in the way.
    app.tasks.clear();
    open();
    typeName(path("b.png"));
    dialog->stillStateChoice->setCurrentIndex(dialog->stillStateChoice->findText("Warm"));
    ASSERT_TRUE(dialog->addToQueue(true));
    // Takes away the state the new entry names, and the entry is then switched off. It will not be
    // rendered, so its missing state must not stop the Start.
    app.states = QStringList{"ORIGINAL SCENE"};
    dialog->queue.last()->enabled = false;
    dialog->onStart();
    EXPECT_EQ(taskTypes(), (std::vector<int>{12, 13}));
    EXPECT_EQ(answers.unexpected(), 0);
}

// An entry that leaves the state alone ("NONE") brings the batch's capture of the user's scene
// back, so that an earlier entry's state does not carry over; a camera whose load selects its
// group's state keeps that.
TEST_F(RenderSetupTest, AnEntryThatLeavesTheStateAloneGetsTheUsersSceneUnlessItsCameraBringsOne) {
    app.states = QStringList{"ORIGINAL SCENE", "Day"};
    app.addCamera("Free");
    // Grouped has no state of its own, but its group 0 is given the state "Day" below.
    app.addCamera("Grouped", QSize(1280, 720), 0, -1);
    window.groupStates[0] = 1;
    open();
    for (const char* camera : {"Free", "Grouped"}) {
        dialog->cameraChoice->setCurrentIndex(dialog->cameraChoice->findText(camera));
        dialog->stillStateChoice->setCurrentIndex(dialog->stillStateChoice->findText("<camera scene state>"));
        typeName(path(QString(camera) + ".png"));
        ASSERT_TRUE(dialog->addToQueue(true)) << camera;
        // Both entries are stored alike, since neither camera has a state of its own. The
        // difference between them is made when the batch is put together.
        ASSERT_EQ(dialog->queue.last()->sceneState, "NONE") << camera;
    }
    dialog->onStart();
    QStringList applied;
    for (const TaskPointer& t : app.tasks)
        if (t->type == kTaskSetSceneState) applied << static_cast<SetSceneStateTaskInfo&>(*t).name;
    // Free gets "CURRENT", which restores the user's scene. Grouped gets "NONE", so the state its
    // group brings in when the camera is loaded is not undone.
    EXPECT_EQ(applied, (QStringList{"CURRENT", "NONE"}));
    EXPECT_EQ(answers.unexpected(), 0);
}

TEST_F(RenderSetupTest, StartWithAnEmptyQueueQueuesTheControlsWithoutMakingACamera) {
    open(0, 100);
    typeName(path("one.png"));
    dialog->onStart();
    // The same run of records as for a queued still but without the 8, the record that sets a
    // saved camera: the current view is already in place.
    std::vector<int> expected = {12, 9};
    expected.insert(expected.end(), 8, 10);
    expected.insert(expected.end(), {1, 4, 13});
    EXPECT_EQ(taskTypes(), expected);
    EXPECT_TRUE(app.cameras.empty());
    // A failing add leaves the dialog and queues nothing.
    app.tasks.clear();
    // Shown first, since otherwise the dialog would count as not visible whether or not Start had
    // closed it.
    dialog->show();
    typeName("");
    // The empty name leads to the save question, and this answer cancels it, so the add fails.
    window.imageAnswer.clear();
    dialog->onStart();
    EXPECT_TRUE(app.tasks.empty());
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
}

// Start with an empty queue renders the current view, for which no camera is saved: the state
// chosen for it is still the one rendered, and the first two choices leave the scene as it is.
TEST_F(RenderSetupTest, StartWithAnEmptyQueueRendersTheChosenSceneStateOfTheCurrentView) {
    app.states = QStringList{"ORIGINAL SCENE", "Clay"};
    struct Row {
        const char* choice;
        const char* applied;
    } rows[] = {{"Clay", "Clay"}, {"<camera scene state>", "CURRENT"}, {"<group scene state>", "CURRENT"}};
    for (const Row& row : rows) {
        app.tasks.clear();
        open();
        // Guards the premise: with a saved camera selected, the rows would test the queue's way of
        // choosing a state instead.
        ASSERT_EQ(dialog->cameraChoice->currentIndex(), 0) << row.choice;
        dialog->stillStateChoice->setCurrentIndex(dialog->stillStateChoice->findText(row.choice));
        ASSERT_EQ(dialog->stillStateChoice->currentText(), row.choice);
        typeName(path("view.png"));
        dialog->onStart();
        QStringList applied;
        for (const TaskPointer& t : app.tasks)
            if (t->type == kTaskSetSceneState) applied << static_cast<SetSceneStateTaskInfo&>(*t).name;
        // The two placeholder choices point to a camera or a group, and the current view has
        // neither here, so the scene stays as the user has it.
        EXPECT_EQ(applied, QStringList{row.applied}) << row.choice;
    }
    EXPECT_TRUE(app.cameras.empty());
    EXPECT_EQ(answers.unexpected(), 0);
}

TEST_F(RenderSetupTest, AnExternalRequestQueuesNoWaitsAndHoldsItsFrames) {
    open();
    typeName(path("keep.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    const int regularWidth = dialog->QWidget::width();
    // The last argument marks the request as external: it renders a given range of frames, so the
    // still option and the queue are not offered.
    open(0, 20, 24, true);
    EXPECT_TRUE(dialog->queuePanel->isHidden());
    EXPECT_FALSE(dialog->stillRadio->isEnabled());
    EXPECT_TRUE(dialog->sequenceRadio->isChecked());
    // The dialog becomes narrower by exactly the hidden panel and the gap beside it, so the
    // remaining controls keep their width.
    EXPECT_EQ(regularWidth - dialog->QWidget::width(),
              dialog->queuePanel->width() + dialog->layout()->spacing());
    typeName(path("ext.png"));
    dialog->onStart();
    std::vector<int> types = taskTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), 4), 0);
    // With no wait record behind it, the render is the last but one, just before the closing
    // record.
    auto* render = static_cast<OfflineRenderTaskInfo*>(app.tasks[types.size() - 2].get());
    EXPECT_FALSE(render->continuous);
    // The external request has its own queue. The entry queued before is neither rendered nor
    // removed.
    EXPECT_EQ(dialog->queue.size(), 1) << "the regular queue is untouched";
}

TEST_F(RenderSetupTest, SaveDefaultsWritesTheControlsAndCancelSavesToo) {
    open();
    dialog->samples->setValue(444);
    // Moves the control away from the stored value, so that a default saved by mistake would show
    // up as a change.
    dialog->reduceFlickering->setChecked(!props.snapshotTemporalDefault());
    const bool before = props.snapshotTemporalDefault();
    QSignalSpy cancelled(dialog.get(), &TamiroRenderStartDialog::cancelled);
    dialog->cancelButton->click();
    EXPECT_EQ(props.snapshotSamplesDefault(), 444);
    EXPECT_EQ(props.snapshotTemporalDefault(), before) << "hidden for a still: unchanged";
    EXPECT_EQ(cancelled.size(), 1);
    // Escape behaves like Cancel, and an external request's entries go.
    open(0, 20, 24, true);
    // Leaves an external entry waiting. Rejecting the dialog has to drop it, or it would still be
    // there for the next external request.
    dialog->externalQueue = {queuedEntry(path("e.png"), 0, 20)};
    dialog->open();
    dialog->samples->setValue(555);
    dialog->reject();
    EXPECT_EQ(props.snapshotSamplesDefault(), 555);
    EXPECT_TRUE(dialog->externalQueue.isEmpty());
    EXPECT_EQ(cancelled.size(), 2);
}

TEST_F(RenderSetupTest, SaveDefaultsWritesTheTwentyTwoPropertiesInTableOrder) {
    openDenoisedSequence();
    // A hidden control is not saved, as the still in the test before shows. Without this check a
    // missing entry in the recorded order would be hard to explain.
    ASSERT_FALSE(dialog->reduceFlickering->isHidden());
    // Every property away from what the controls hold, so that each one is written.
    props.setSnapshotCameraTypeDefault(99);
    props.setSnapshotOrthoWidthDefault(-1.0f);
    props.setSnapshotResDefault(QSize(1, 1));
    props.setSnapshotSamplesDefault(-5);
    props.setQualityPresetRenderDialogDefault(-7);
    props.setSnapshotAutoExpDefault(!dialog->autoExposure->isChecked());
    props.setSnapshotDenoiseDefault(!dialog->denoiser->isChecked());
    props.setSnapshotDenoiserTypeDefault(42);
    // The one property stored the other way round: the control says "final pass only", the
    // property says whether passes in between are denoised. Setting the property equal to the
    // control therefore makes it differ from what will be saved.
    props.setSnapshotDenoiseIntermediateDefault(dialog->onlyFinalPass->isChecked());
    props.setSnapshotTemporalDefault(!dialog->reduceFlickering->isChecked());
    props.setSnapshotLightCacheDefault(!dialog->lightCache->isChecked());
    props.setSnapshotMoblurDefault(!dialog->motionBlur->isChecked());
    props.setSnapshotFovXDefault(-1.0f);
    props.setSnapshotFovYDefault(-1.0f);
    props.setSnapshotEyeDistMMDefault(-1);
    props.setSnapshotRotFocusDefault(!dialog->focusRotation->isChecked());
    props.setSnapshotTopBottomDefault(!dialog->topBottom->isChecked());
    props.setSnapshotPngSaveAlphaDefault(!dialog->pngAlpha->isChecked());
    props.setSnapshotMultiFileElementSaveDefault(!dialog->separateFiles->isChecked());
    props.setSnapshotRenderElementsDefault(0xdead);
    props.setSequenceOutputTypesDefault(-1);
    props.setSequenceVideoPresetDefault(-1);
    // Connected after the properties were set, so the signals from the preparation above are not
    // recorded.
    QStringList order;
// Builds the signal's name from the property's and records the same word as text, so the two
// cannot drift apart.
#define KX_RECORD(name) QObject::connect(&props, &AppProps::name##Changed, [&order] { order << #name; })
    KX_RECORD(snapshotCameraTypeDefault);
    KX_RECORD(snapshotOrthoWidthDefault);
    KX_RECORD(snapshotResDefault);
    KX_RECORD(snapshotSamplesDefault);
    KX_RECORD(qualityPresetRenderDialogDefault);
    KX_RECORD(snapshotAutoExpDefault);
    KX_RECORD(snapshotDenoiseDefault);
    KX_RECORD(snapshotDenoiserTypeDefault);
    KX_RECORD(snapshotDenoiseIntermediateDefault);
    KX_RECORD(snapshotTemporalDefault);
    KX_RECORD(snapshotLightCacheDefault);
    KX_RECORD(snapshotMoblurDefault);
    KX_RECORD(snapshotFovXDefault);
    KX_RECORD(snapshotFovYDefault);
    KX_RECORD(snapshotEyeDistMMDefault);
    KX_RECORD(snapshotRotFocusDefault);
    KX_RECORD(snapshotTopBottomDefault);
    KX_RECORD(snapshotPngSaveAlphaDefault);
    KX_RECORD(snapshotMultiFileElementSaveDefault);
    KX_RECORD(snapshotRenderElementsDefault);
    KX_RECORD(sequenceOutputTypesDefault);
    KX_RECORD(sequenceVideoPresetDefault);
#undef KX_RECORD
    dialog->saveDefaults();
    // Compares the whole list, so a property that is missing, written twice or out of place fails
    // the check.
    EXPECT_EQ(order, (QStringList{"snapshotCameraTypeDefault",
                                  "snapshotOrthoWidthDefault",
                                  "snapshotResDefault",
                                  "snapshotSamplesDefault",
                                  "qualityPresetRenderDialogDefault",
                                  "snapshotAutoExpDefault",
                                  "snapshotDenoiseDefault",
                                  "snapshotDenoiserTypeDefault",
                                  "snapshotDenoiseIntermediateDefault",
                                  "snapshotTemporalDefault",
                                  "snapshotLightCacheDefault",
                                  "snapshotMoblurDefault",
                                  "snapshotFovXDefault",
                                  "snapshotFovYDefault",
                                  "snapshotEyeDistMMDefault",
                                  "snapshotRotFocusDefault",
                                  "snapshotTopBottomDefault",
                                  "snapshotPngSaveAlphaDefault",
                                  "snapshotMultiFileElementSaveDefault",
                                  "snapshotRenderElementsDefault",
                                  "sequenceOutputTypesDefault",
                                  "sequenceVideoPresetDefault"}));
    EXPECT_EQ(props.snapshotRenderElementsDefault(), dialog->elementFlags);
}

TEST_F(RenderSetupTest, GroupModeTriesEveryCameraEvenAfterAFailureAndQueuesNone) {
    app.addCamera("G1", QSize(1280, 720), 0);
    app.addCamera("G2", QSize(1280, 720), 0);
    window.groups = QStringList{"Interior"};
    open();
    dialog->enqueueGroup->setChecked(true);
    // The folder question refused for the first camera; the second is still tried (and asks).
    typeName(path("missing/g.png"));
    answers.add("No");
    answers.add("No");
    EXPECT_FALSE(dialog->addToQueue(true));
    EXPECT_TRUE(dialog->queue.isEmpty());
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[1].title, "Create folder?");

    // A refusal of what every camera's entry shares is said once, before anything is asked.
    dialog->denoiser->setChecked(true);
    dialog->denoiserChoice->setCurrentIndex(dialog->denoiserChoice->findData(0));
    // The name still points into the missing folder. That a single box about the denoiser appears,
    // and no folder question, shows that the shared settings are checked before the cameras are
    // gone through.
    dialog->setRenderSize(7681, 7200);
    answers.add("OK");
    EXPECT_FALSE(dialog->addToQueue(true));
    ASSERT_EQ(answers.seen().size(), 3u);
    EXPECT_EQ(answers.seen()[2].title, "Denoiser Error");
    // Lifts the first refusal so that the next one can only be about the format of the elements.
    dialog->setRenderSize(1280, 720);
    dialog->renderElements->setChecked(true);
    dialog->elementFlags = 2;
    dialog->separateFiles->setChecked(false);
    typeName(path("g.png"));
    answers.add("OK");
    EXPECT_FALSE(dialog->addToQueue(true));
    ASSERT_EQ(answers.seen().size(), 4u);
    EXPECT_TRUE(answers.seen()[3].text.startsWith("Can't save multiple elements"));
    EXPECT_TRUE(dialog->queue.isEmpty());
    EXPECT_EQ(answers.unexpected(), 0);
}

// ---- Opening

TEST_F(RenderSetupTest, TheFirstOpeningTakesTheDefaultsAndTheModeFromTheRange) {
    // Set before the dialog opens for the first time, which is when the stored defaults are taken
    // into the controls.
    props.setSnapshotSamplesDefault(321);
    props.setSnapshotResDefault(QSize(1920, 1080));
    // Two bits are set in 0x5, hence the "(2)" beside the option.
    props.setSnapshotRenderElementsDefault(0x5);
    props.setSequenceOutputTypesDefault(2);
    open(0, 0);
    EXPECT_TRUE(dialog->stillRadio->isChecked());
    // A range of one frame leaves nothing for a sequence to run over.
    EXPECT_FALSE(dialog->sequenceRadio->isEnabled());
    EXPECT_EQ(dialog->samples->value(), 321);
    EXPECT_EQ(QSize(dialog->widthField->value(), dialog->heightField->value()), QSize(1920, 1080));
    // The preset is found from the stored size; it has no default of its own in this test.
    EXPECT_EQ(dialog->preset->currentText(), "FHD 1080p");
    EXPECT_TRUE(dialog->renderElements->isChecked());
    EXPECT_EQ(dialog->elementsCount->text(), "(2)");
    EXPECT_EQ(dialog->elementFlags, 5u);
    EXPECT_TRUE(dialog->initialised);
    // The remembered output type is a video one, but a still is written as an image, so the name
    // offered ends in .png.
    EXPECT_EQ(dialog->fileName->text(), folder.path() + "/render.png");

    // Later openings keep what the user left; an empty name with MP4 output gets render.mp4.
    AppProps fresh;
    fresh.setSequenceOutputTypesDefault(2);
    // A second dialog, because the first has already had its first opening and would no longer
    // take the defaults.
    TamiroRenderStartDialog second(&app, &window, &fresh, nullptr, nullptr);
    second.prepare(folder.path(), 0, 100, 24, false);
    EXPECT_TRUE(second.sequenceRadio->isChecked());
    EXPECT_EQ(second.outputType->currentData().toInt(), 2);
    second.fileName->clear();
    second.prepare(folder.path(), 0, 100, 24, false);
    // An empty field is filled again at the next opening, with the ending of the output type. A
    // name that is there is left alone, and without a folder nothing is offered.
    EXPECT_EQ(second.fileName->text(), folder.path() + "/render.mp4");
    second.fileName->setText("/kept.png");
    second.prepare(folder.path(), 0, 100, 24, false);
    EXPECT_EQ(second.fileName->text(), "/kept.png");
    second.fileName->clear();
    second.prepare(QString(), 0, 100, 24, false);
    EXPECT_TRUE(second.fileName->text().isEmpty());
}

// Defaults stored on another machine or by another version may name choices the boxes do not
// offer here: each box opens at its first choice and the entry carries it, instead of an empty
// box and an entry whose denoiser is -1.
TEST_F(RenderSetupTest, StoredChoicesTheBoxesDoNotOfferOpenAtTheirFirstEntry) {
    // A new dialog, so that its denoiser choices can be set by hand before its first opening reads
    // the stored defaults.
    dialog = std::make_unique<TamiroRenderStartDialog>(&app, &window, &props, nullptr, nullptr);
    dialog->fillDenoiserChoices(false, true, true);  // Intel alone, as without the NVIDIA driver
    props.setSnapshotDenoiserTypeDefault(1);         // the fallback of a machine without either
    props.setSnapshotCameraTypeDefault(99);
    props.setSequenceVideoPresetDefault(99);
    open();
    // The casts bring the boxes to one pointer type, which a braced list in a range-based loop
    // needs.
    for (QComboBox* box :
         {static_cast<QComboBox*>(dialog->denoiserChoice), static_cast<QComboBox*>(dialog->cameraType),
          static_cast<QComboBox*>(dialog->videoQuality)})
        EXPECT_EQ(box->currentIndex(), 0) << box->objectName().toStdString();
    typeName(path("a.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue.size(), 1);
    RenderTaskPointer entry = dialog->queue.back();
    // The value of the one denoiser offered. The check goes on to the entry, because a box that
    // merely looks right could still pass on something else.
    EXPECT_EQ(entry->task->denoiserType.toInt(), 3);
    EXPECT_EQ(entry->cameraType, 0);
    // An entry loaded back that names a denoiser this machine lacks shows the one it has.
    entry->task->denoiserType = 0;
    dialog->denoiserChoice->setCurrentIndex(-1);
    dialog->loadTask(entry);
    EXPECT_EQ(dialog->denoiserChoice->currentData().toInt(), 3);
}

// A still is written as an image: after a video entry, the name that moved on and the video
// controls follow the switch to a still, and a remembered video type brings its own name.
TEST_F(RenderSetupTest, AStillAfterAVideoEntryWritesAnImage) {
    // The first two rows end in a video name, which a still cannot use, so the ending changes to
    // .png. In the third the images are EXR with a video beside them: clip_2.exr is an image name
    // already and stays.
    struct Row {
        int type;
        const char* typed;
        const char* movedOn;
        const char* still;
    } rows[] = {
        {4, "clip.mkv", "clip_2.mkv", "clip_2.png"},
        {2, "clip.mp4", "clip_2.mp4", "clip_2.png"},
        {3, "clip.exr", "clip_2.exr", "clip_2.exr"},
    };
    for (const Row& row : rows) {
        dialog->queue.clear();
        open(0, 100);
        dialog->setSequenceMode(true);
        dialog->outputType->setCurrentIndex(dialog->outputType->findData(row.type));
        typeName(path(row.typed));
        ASSERT_TRUE(dialog->addToQueue(true)) << row.typed;
        EXPECT_EQ(dialog->fileName->text(), path(row.movedOn));
        dialog->setSequenceMode(false);
        // The output type falls back to images alone, so a still cannot carry a video with it.
        EXPECT_EQ(dialog->outputType->currentData().toInt(), 1) << row.typed;
        EXPECT_EQ(dialog->fileName->text(), path(row.still)) << row.typed;
        EXPECT_FALSE(shown(dialog->videoQuality)) << row.typed;
        EXPECT_FALSE(shown(dialog->videoQualityLabel)) << row.typed;
        // Adds without typing a name, so the entry is built from exactly what the switch left in
        // the field.
        ASSERT_TRUE(dialog->addToQueue(true)) << row.typed;
        const RenderTaskPointer& still = dialog->queue.last();
        EXPECT_EQ(text(still->task->outputFile), path(row.still)) << row.typed;
        EXPECT_TRUE(text(still->task->videoFile).isEmpty()) << row.typed;
        // Back in sequence mode the type is "Image" and nothing of the video shows.
        dialog->setSequenceMode(true);
        EXPECT_EQ(dialog->outputType->currentData().toInt(), 1) << row.typed;
        EXPECT_FALSE(shown(dialog->videoQuality)) << row.typed;
    }

    // The first opening over an animation takes the remembered video type with its name and
    // quality choice; over a still it stays an image.
    for (const bool sequence : {true, false}) {
        // A separate set of properties for each dialog, so nothing saved by the tests above
        // decides the type.
        AppProps remembered;
        remembered.setSequenceOutputTypesDefault(4);
        TamiroRenderStartDialog other(&app, &window, &remembered, nullptr, nullptr);
        // A last frame of 0 makes the animation a single frame, and the dialog opens for a still.
        other.prepare(folder.path(), 0, sequence ? 100 : 0, 24, false);
        EXPECT_EQ(other.outputType->currentData().toInt(), sequence ? 4 : 1) << sequence;
        EXPECT_EQ(other.fileName->text(), folder.path() + (sequence ? "/render.mkv" : "/render.png"))
            << sequence;
        EXPECT_EQ(shown(other.videoQuality), sequence) << sequence;
    }
}

TEST_F(RenderSetupTest, WithoutSavedCamerasAllIsDisabled) {
    open();
    EXPECT_FALSE(dialog->enqueueAll->isEnabled());
    EXPECT_TRUE(dialog->enqueueOne->isChecked());
    EXPECT_EQ(dialog->cameraChoice->count(), 1);
    EXPECT_EQ(dialog->cameraChoice->itemText(0), "<current camera>");
    app.addCamera("X");
    app.addCamera("Y");
    app.addCamera("Z");
    // The list of cameras is read when the dialog opens, so the three new ones count from here on.
    open();
    EXPECT_TRUE(dialog->enqueueAll->isEnabled());
    EXPECT_EQ(dialog->enqueueAll->text(), "All (3)");
}

// The limits are converted to the entry's own rate, and the first frame is then moved up to the
// next one on the entry's step. The animation's 48 to 120 at 24 fps is 2 s to 5 s, which is 60 to
// 150 at 30 fps.
TEST_F(RenderSetupTest, TheFitKeepsTheAnimationsWholeFramesOnEachEntrysStep) {
    // With step 5 from 0 the first frame at or after 48 is 50, and 50 to 120 gives 15 frames. With
    // step 2 from 1 it is 49; the last one rendered is 119, but the end stays 120, which gives 36.
    // Step 10 has one frame in 45 to 55 and none in 41 to 49, so there the entry goes. The list
    // keeps 48 to 60 and 100, which is 14 frames.
    const struct {
        OfflineRenderTaskInfo queued;
        float fps;    // the entry's
        int a, b;     // the animation's frames
        double rate;  // and rate
        bool kept;
        int first, last, count;
        const char* list;
    } rows[] = {
        {frames(0, 240), 24, 48, 120, 24, true, 48, 120, 73, ""},
        // Each limit a hair off in float: 30 / 29.97 x 29.97f is 29.99999.
        {frames(0, 300), 29.97f, 30, 270, 29.97, true, 30, 270, 241, ""},
        // At the entry's own rate: 2 s to 5 s at 30 fps.
        {frames(0, 240), 30, 48, 120, 24, true, 60, 150, 91, ""},
        // The frames the step would have rendered, not new ones between them.
        {frames(0, 240, 5), 24, 48, 120, 24, true, 50, 120, 15, ""},
        {frames(1, 239, 2), 24, 48, 120, 24, true, 49, 120, 36, ""},
        {frames(0, 240, 10), 24, 45, 55, 24, true, 50, 55, 1, ""},
        {frames(0, 240, 10), 24, 41, 49, 24, false, 0, 0, 0, ""},
        // A list keeps its frames within the animation.
        {frames(0, 0, 1, "0-10,40-60,100,130"), 24, 48, 120, 24, true, 48, 100, 14, "48-60,100"},
        {frames(0, 0, 1, "0-10,130"), 24, 48, 120, 24, false, 0, 0, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.queued.startFrame << "-" << row.queued.endFrame << " step "
                     << row.queued.frameStep << " " << row.queued.frameList.toStdString() << " @" << row.fps);
        auto entry = queuedEntry(path("fit.png"), 0, 0);
        *entry->task = row.queued;
        entry->fps = row.fps;
        dialog->queue = {entry};
        answers.add("OK");
        // In the 29.97 row the converted last limit falls just below 270. Rounding it plainly down
        // would give 269 and lose a frame, so the conversion has to allow for such small
        // differences.
        dialog->fitQueueToAnimation(row.a, row.b, row.rate);
        ASSERT_EQ(dialog->queue.size(), row.kept ? 1 : 0);
        EXPECT_TRUE(answers.seen().back().text.contains(row.kept ? "adjusted" : "removed"));
        // A dropped entry has no fitted values to compare.
        if (!row.kept) continue;
        const OfflineRenderTaskInfo& r = *entry->task;
        EXPECT_EQ(r.startFrame, row.first);
        EXPECT_EQ(r.endFrame, row.last);
        EXPECT_EQ(r.frameCount, row.count);
        EXPECT_EQ(r.frameList, row.list);
        // Holds even for the row where one frame is left to render: its range is still 50 to 55,
        // so it has not turned into a still.
        EXPECT_TRUE(r.isSequence());
    }
    // A range within the animation is left as it is, unreported.
    const size_t before = answers.seen().size();
    auto within = queuedEntry(path("fit.png"), 0, 0);
    *within->task = frames(48, 120, 3);
    within->fps = 24;
    dialog->queue = {within};
    dialog->fitQueueToAnimation(48, 120, 24);
    EXPECT_EQ(answers.seen().size(), before);
    EXPECT_EQ(within->task->startFrame, 48);
    EXPECT_EQ(within->task->endFrame, 120);
    EXPECT_EQ(answers.unexpected(), 0);
}

// Does the fit through a real opening, with one entry for each outcome: cut, outside, kept and
// without its camera.
TEST_F(RenderSetupTest, TheQueueIsFittedToTheAnimationAndTheChangesAreReported) {
    app.addCamera("Kept");
    open(0, 240, 24);
    auto adjusted = queuedEntry(path("a.png"), 0, 240);
    adjusted->fps = 24;
    // Frames 200 to 240 lie wholly after the new last frame of 120, so nothing of this entry is
    // left.
    auto outside = queuedEntry(path("b.png"), 200, 240);
    outside->fps = 24;
    auto still = queuedEntry(path("c.png"), 0, 0);
    // With a camera that exists a still is kept, although its frame 0 is outside 48 to 120. The
    // frame range decides for sequences, the camera for stills.
    still->camera = app.cameras[0].get();
    auto lost = queuedEntry(path("d.png"), 0, 0);
    dialog->queue = {adjusted, outside, still, lost};
    // Switched off before the opening, so that the last check can show them switched on again.
    for (const RenderTaskPointer& e : dialog->queue) e->enabled = false;
    answers.add("OK");
    open(48, 120, 24);
    ASSERT_EQ(dialog->queue.size(), 2);
    // The animation's own first frame: a cut one frame later (ceil(24 x 2 + 0.5) = 49) left
    // out a frame the animation has.
    EXPECT_EQ(dialog->queue[0]->task->startFrame, 48);
    EXPECT_EQ(dialog->queue[0]->task->endFrame, 120);
    // From 48 to 120 with both ends counted; the entry was 241 frames long before.
    EXPECT_EQ(dialog->queue[0]->task->frameCount, 73) << "the count follows the cut range";
    EXPECT_EQ(dialog->queue[1], still);
    ASSERT_FALSE(answers.seen().empty());
    const SeenModal& box = answers.seen().back();
    EXPECT_EQ(box.title, "Render queue changed");
    EXPECT_EQ(box.type, 1);
    EXPECT_TRUE(box.text.contains("Frame range for <b>one sequence</b>"));
    EXPECT_TRUE(box.text.contains("<b>One sequence</b> was removed"));
    EXPECT_TRUE(box.text.contains("<b>One camera</b> was removed"));
    // The item widgets are made anew for the entries that remain, two of the four.
    EXPECT_EQ(dialog->queueItemCount, 2u);
    for (const RenderTaskPointer& e : dialog->queue)
        EXPECT_TRUE(e->enabled) << "a reopening enables them again";
}

}  // namespace
}  // namespace kestrix::testing
