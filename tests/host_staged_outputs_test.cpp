// Outputs staged and moved into place, in this process: moves that fail, folders synced after the
// moves, two commits at once, a staged file that is swapped for a link while the run writes it,
// private folders whose place is taken, and an old file that could not be put back.

#include "ScratchFolder.h"
#include "cli/Arguments.h"
#include "cli/PrivateSettingsHome.h"
#include "cli/Signals.h"
#include "cli/StagedOutputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ::testing::HasSubstr;
using qirel::cli::RunFailure;
using qirel::cli::StagedOutput;

namespace
{
// Fixture over a scratch folder; textOf and stagingFolders report what a commit left there once
// the StagedOutput objects are gone.
class StagedOutputs : public ScratchFolderTest
{
protected:
    StagedOutputs() : ScratchFolderTest ("qirel-staged-test") {}

    /** The file's text, or nothing when there is no file. */
    std::optional<juce::String> textOf (const char* name) const
    {
        const auto file = folder.getChildFile (name);
        // existsAsFile is false for a folder as well as for a missing name, so a name that has
        // become a folder reads as nothing here.
        return file.existsAsFile() ? std::optional (file.loadFileAsString()) : std::nullopt;
    }

    // Searches only the top level, for files and folders alike, so any staging entry left beside
    // the outputs is caught; every test expects none after its outputs are destroyed, except where
    // an old file had to be kept.
    juce::Array<juce::File> stagingFolders() const { return folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".qirel-host-*"); }
};

// Passes the string's own bytes and length, so no terminating zero is written.
void write (StagedOutput& output, const std::string& text)
{
    qirel::cli::writeAll (output, text.data(), text.size());
}

/** Renames as the program does, except that the given move fails. */
qirel::cli::MoveIntoPlace failingMove (int failing)
{
    // The counter is copied into the lambda and incremented before the compare, so 1 fails the
    // first call, 2 the second, and 0 never matches and lets every move rename; each call of
    // failingMove starts a fresh count. EIO is set so the failure message carries that error's
    // text.
    return [failing, moves = 0] (int folder, const char* name, const char* target) mutable
    {
        if (++moves == failing)
        {
            errno = EIO;
            return false;
        }
        return qirel::cli::renameIntoPlace (folder, name, target);
    };
}
} // namespace

TEST_F (StagedOutputs, AFailedMoveLeavesEveryUsersFileAsItWas)
{
    struct MoveCase { int failingMove; bool firstExisted; };
    // Each failing move is tried with audio.wav present and absent; 0 is the run in which nothing
    // fails.
    const MoveCase cases[] { { 1, true }, { 2, true }, { 1, false }, { 2, false }, { 0, true }, { 0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("move " + std::to_string (c.failingMove) + " fails; the first output " + (c.firstExisted ? "replaces a file" : "is new"));
        // Clears the previous case's audio.wav so cases with firstExisted false really start
        // without it.
        folder.getChildFile ("audio.wav").deleteFile();
        if (c.firstExisted)
        {
            ASSERT_TRUE (folder.getChildFile ("audio.wav").replaceWithText ("old audio"));
        }
        ASSERT_TRUE (folder.getChildFile ("state.bin").replaceWithText ("old state"));
        // Is nothing when audio.wav is new, so the check after a failed commit also proves that an
        // output already moved in is taken away again.
        const auto audioBefore = textOf ("audio.wav");

        {
            // The inner scope makes the outputs' destructors run before the staging folders are
            // counted below.
            StagedOutput audio (path ("audio.wav"), "output"), state (path ("state.bin"), "state");
            write (audio, "new audio");
            write (state, "new state");
            if (c.failingMove == 0)
            {
                qirel::cli::commitAll ({ &audio, &state }, failingMove (0));
                EXPECT_EQ (textOf ("audio.wav"), juce::String ("new audio"));
                EXPECT_EQ (textOf ("state.bin"), juce::String ("new state"));
            }
            else
            {
                try
                {
                    qirel::cli::commitAll ({ &audio, &state }, failingMove (c.failingMove));
                    // Reached only when commitAll returns although a move failed.
                    ADD_FAILURE() << "the failed move went unnoticed";
                }
                catch (const RunFailure& failure)
                {
                    EXPECT_THAT (failure.what(), HasSubstr ("input/output error; every output is left as it was"));
                }
                // When the second move fails, audio.wav has already been replaced, so matching its
                // earlier state shows it was put back or removed.
                EXPECT_EQ (textOf ("audio.wav"), audioBefore);
                EXPECT_EQ (textOf ("state.bin"), juce::String ("old state"));
            }
        }
        EXPECT_TRUE (stagingFolders().isEmpty());
    }
}

TEST_F (StagedOutputs, WithoutHardLinksTheOldFilesWaitAsideAndComeBackWhenAMoveFails)
{
    // As on FAT, exFAT and many network shares, where a second link to a file cannot be made.
    struct AsideCase { int failingMove; int linkError; bool replaced; const char* said; };
    // EPERM and EOPNOTSUPP with no failing move still replace both files, so they are taken as no
    // hard links here and the old files are moved aside instead; a failing move then brings them
    // back. EIO from linking is a different failure and stops the commit before anything is
    // replaced.
    const AsideCase cases[] {
        { 0, EPERM, true, nullptr },
        { 0, EOPNOTSUPP, true, nullptr },
        { 1, EPERM, false, "input/output error; every output is left as it was" },
        { 2, EPERM, false, "input/output error; every output is left as it was" },
        { 0, EIO, false, "cannot keep a copy, while the outputs are moved, of" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("move " + std::to_string (c.failingMove) + " fails; linking fails with " + std::to_string (c.linkError));
        ASSERT_TRUE (folder.getChildFile ("audio.wav").replaceWithText ("old audio"));
        ASSERT_TRUE (folder.getChildFile ("state.bin").replaceWithText ("old state"));
        // Every call fails with the case's error, as a folder that cannot hold a second link
        // would.
        const qirel::cli::KeepAside noLinks = [error = c.linkError] (const char*, int, const char*)
        {
            errno = error;
            return false;
        };
        {
            StagedOutput audio (path ("audio.wav"), "output"), state (path ("state.bin"), "state");
            write (audio, "new audio");
            write (state, "new state");
            try
            {
                qirel::cli::commitAll ({ &audio, &state }, failingMove (c.failingMove), noLinks);
                // A commit that returns is right only for the cases that expect no message.
                EXPECT_EQ (c.said, nullptr) << "the failure went unnoticed";
            }
            catch (const RunFailure& failure)
            {
                // A thrown failure must be one the case expected; the message is printed when it
                // was not.
                ASSERT_NE (c.said, nullptr) << failure.what();
                EXPECT_THAT (failure.what(), HasSubstr (c.said));
            }
        }
        // Checked after the scope, so what the destructors clean up or put back is included.
        EXPECT_EQ (textOf ("audio.wav"), juce::String (c.replaced ? "new audio" : "old audio"));
        EXPECT_EQ (textOf ("state.bin"), juce::String (c.replaced ? "new state" : "old state"));
        EXPECT_TRUE (stagingFolders().isEmpty());
    }
}

TEST_F (StagedOutputs, TheStagedFileIsPrivateAndOnlyWrittenThroughTheHandleThatMadeIt)
{
    ASSERT_TRUE (folder.getChildFile ("out.wav").replaceWithText ("old output"));
    ASSERT_TRUE (folder.getChildFile ("victim.txt").replaceWithText ("someone else's file"));
    {
        StagedOutput output (path ("out.wav"), "output");
        const auto staging = stagingFolders();
        // One private staging folder exists as soon as the output is constructed, before anything
        // is written.
        ASSERT_EQ (staging.size(), 1);
        struct stat info {};
        // lstat does not follow links, so a link standing where the folder should be would fail
        // the S_ISDIR check.
        ASSERT_EQ (::lstat (staging[0].getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISDIR (info.st_mode));
        // The 07777 mask keeps the setuid, setgid and sticky bits with the permissions, so exactly
        // 0700, owner only, is required.
        EXPECT_EQ (info.st_mode & 07777, 0700u) << "others could reach the staged file";

        // What someone who can write the folder could do: swap the staged file for a link.
        const auto staged = staging[0].findChildFiles (juce::File::findFilesAndDirectories, false);
        ASSERT_EQ (staged.size(), 1);
        // The file created for the output is moved out under another name; the handle already open
        // on it still reaches it.
        ASSERT_EQ (::rename (staged[0].getFullPathName().toRawUTF8(), path ("taken-away").c_str()), 0);
        // A link now sits under the staged name, pointing at a file this user can write.
        ASSERT_EQ (::symlink (path ("victim.txt").c_str(), staged[0].getFullPathName().toRawUTF8()), 0);

        write (output, "new output");
        // The commit must notice that the name no longer holds the file it wrote and throw rather
        // than move or follow the link.
        EXPECT_THROW (qirel::cli::commitAll ({ &output }), RunFailure);
    }
    EXPECT_EQ (textOf ("victim.txt"), juce::String ("someone else's file"));
    EXPECT_EQ (textOf ("out.wav"), juce::String ("old output"));
    EXPECT_FALSE (folder.getChildFile ("out.wav").isSymbolicLink());
    // The bytes went through the open handle into the moved file, not through the link.
    EXPECT_EQ (textOf ("taken-away"), juce::String ("new output")) << "the bytes went to the file that was created";
    EXPECT_TRUE (stagingFolders().isEmpty());
}

TEST_F (StagedOutputs, RemovingAPrivateFolderNeverRemovesWhatTookItsPlace)
{
    // Someone who can write the folder a private folder was made in renames it away, makes a
    // folder of their own under its name and moves into it a tree this user may delete.
    const qirel::cli::ScopedEnvironmentVariable temporaryFolder ("TMPDIR", folder.getFullPathName());
    // The make functions return shared_ptr<void>, which still runs the real type's destructor, so
    // both kinds of private folder are built and removed by the same loop.
    struct Holder { const char* name; std::function<std::shared_ptr<void>()> make; const char* pattern; };
    // TMPDIR points at the scratch folder, so the settings home is made there too and both
    // patterns find their folder beside the others.
    const Holder holders[] {
        { "staged output", [this] { return std::make_shared<StagedOutput> (path ("out.wav"), "output"); }, ".qirel-host-*" },
        { "private settings home", [] { return std::make_shared<qirel::cli::PrivateSettingsHome> ("qirel-home"); }, "qirel-home-*" },
    };

    for (const auto& h : holders)
    {
        SCOPED_TRACE (h.name);
        const auto victim = folder.getChildFile ("victim");
        ASSERT_TRUE (victim.getChildFile ("deep").createDirectory());
        ASSERT_TRUE (victim.getChildFile ("deep/p.txt").replaceWithText ("someone's"));
        const auto movedAway = folder.getChildFile ("moved-away");
        {
            // The holder is destroyed at the end of this scope, which is when its folder is
            // removed.
            const auto holder = h.make();
            const auto made = folder.findChildFiles (juce::File::findDirectories, false, h.pattern);
            ASSERT_EQ (made.size(), 1);
            // The folder made is moved away, a new folder takes its name, and a tree this user may
            // delete is moved inside it.
            ASSERT_EQ (::rename (made[0].getFullPathName().toRawUTF8(), movedAway.getFullPathName().toRawUTF8()), 0);
            ASSERT_TRUE (made[0].createDirectory());
            ASSERT_EQ (::rename (victim.getFullPathName().toRawUTF8(), made[0].getChildFile ("victim").getFullPathName().toRawUTF8()), 0);
        }
        const auto inPlace = folder.findChildFiles (juce::File::findDirectories, false, h.pattern);
        // The folder now under the name must survive with its contents, which shows removal did
        // not go by name.
        ASSERT_EQ (inPlace.size(), 1) << "what took the folder's place was removed";
        EXPECT_EQ (inPlace[0].getChildFile ("victim/deep/p.txt").loadFileAsString(), "someone's");
        // The folder that was actually made must have been emptied at the place it was moved to.
        EXPECT_EQ (movedAway.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the folder made was not emptied where it went";

        // Cleans up so the next holder starts with no victim tree and no moved-away folder.
        inPlace[0].deleteRecursively();
        movedAway.deleteRecursively();
    }
}

TEST_F (StagedOutputs, AnOldFileThatCouldNotBePutBackIsKeptAndSaidWhereEvenWhenASignalCameDuringTheMoves)
{
    ASSERT_TRUE (folder.getChildFile ("audio.wav").replaceWithText ("old audio"));
    ASSERT_TRUE (folder.getChildFile ("state.bin").replaceWithText ("old state"));

    // The first output moves into place, and its name then becomes a folder that is not empty, so
    // the old file cannot go back when the second move fails.
    const auto strandTheOldAudio = [this] (bool signalDuringTheMoves)
    {
        // The first move really renames; after it the name audio.wav is made a folder holding a
        // file, so putting the old audio back over it fails when the second move fails.
        StagedOutput audio (path ("audio.wav"), "output"), state (path ("state.bin"), "state");
        write (audio, "new audio");
        write (state, "new state");
        auto moves = 0;
        const auto move = [&] (int from, const char* name, const char* target)
        {
            // Only the first move, audio.wav, goes through; the state.bin move fails with EIO.
            if (++moves > 1)
            {
                errno = EIO;
                return false;
            }
            // The real result is kept and returned after the name has been blocked.
            const auto moved = qirel::cli::renameIntoPlace (from, name, target);
            ::unlink (target);
            ::mkdir (target, 0700);
            folder.getChildFile ("audio.wav/in-the-way").replaceWithText ("x");
            if (signalDuringTheMoves)
                std::raise (SIGTERM);
            return moved;
        };
        qirel::cli::commitAll ({ &audio, &state }, move);
    };

    // The default disposition is installed and the previous one kept, so it can be restored after
    // the loop.
    const auto previousAction = std::signal (SIGTERM, SIG_DFL);
    for (const bool signalled : { false, true })
    {
        SCOPED_TRACE (signalled ? "SIGTERM during the moves" : "no signal");
        {
            // A signal is only recorded: the moves and the put-backs finish, and the failure is said.
            const qirel::cli::StopOnSignals signals;
            // The message must name where the old audio is kept: a .qirel-host- folder inside the
            // scratch folder.
            EXPECT_THAT ([&] { strandTheOldAudio (signalled); },
                         ::testing::ThrowsMessage<RunFailure> (HasSubstr ("audio.wav' is kept as '" + folder.getFullPathName().toStdString() + "/.qirel-host-")));
            // Clearing the recorded signal keeps the signalled run from leaking into the next
            // iteration.
            EXPECT_EQ (qirel::cli::recordedSignal(), signalled ? SIGTERM : 0);
            qirel::cli::forgetRecordedSignal();
        }

        const auto left = stagingFolders();
        // The one staging folder left is the one keeping the old audio under the name previous.
        ASSERT_EQ (left.size(), 1) << "only the folder that keeps the old file stays";
        EXPECT_EQ (left[0].getChildFile ("previous").loadFileAsString(), "old audio");
        // state.bin was never replaced because its move failed.
        EXPECT_EQ (textOf ("state.bin"), juce::String ("old state"));

        // The old audio is taken out first, so deleting the staging folder and the folder at
        // audio.wav cannot remove it before it goes back.
        left[0].getChildFile ("previous").moveFileTo (folder.getChildFile ("kept"));
        left[0].deleteRecursively();
        folder.getChildFile ("audio.wav").deleteRecursively();
        ASSERT_TRUE (folder.getChildFile ("kept").moveFileTo (folder.getChildFile ("audio.wav")));
    }
    std::signal (SIGTERM, previousAction);
}

TEST_F (StagedOutputs, EachMoveAndEachPutBackIsFollowedBySyncingTheFolderOfItsTarget)
{
    // What a power loss after "wrote" can undo: a rename not yet written to its folder.
    struct SyncCase { int failingMove; bool replaced; const char* steps; };
    // When nothing fails, each move is followed by a sync of its target's folder. When the second
    // move fails, the put-back of audio.wav is not a logged move but is still followed by its
    // sync. When the first move fails, nothing was moved, so nothing is synced.
    const SyncCase cases[] {
        { 0, true, "move audio.wav, sync audio.wav, move state.bin, sync state.bin" },
        { 2, false, "move audio.wav, sync audio.wav, move state.bin, sync audio.wav" },
        { 1, false, "move audio.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("move " + std::to_string (c.failingMove) + " fails");
        ASSERT_TRUE (folder.getChildFile ("audio.wav").replaceWithText ("old audio"));
        ASSERT_TRUE (folder.getChildFile ("state.bin").replaceWithText ("old state"));
        juce::StringArray steps;
        // Keeps only the final name, so the recorded steps do not depend on where the scratch
        // folder is.
        const auto nameOf = [] (const char* target) { return juce::File (target).getFileName(); };
        const qirel::cli::MoveIntoPlace move = [&, moves = 0] (int from, const char* name, const char* target) mutable
        {
            steps.add ("move " + nameOf (target));
            // A fresh failingMove is made for each call: 1 fails its only call and 0 renames, so
            // the outer count decides which move fails.
            return failingMove (++moves == c.failingMove ? 1 : 0) (from, name, target);
        };
        const qirel::cli::SyncFolder sync = [&] (const char* target)
        {
            steps.add ("sync " + nameOf (target));
            // Records the step and then syncs for real, so the commit still behaves as in a run.
            qirel::cli::syncFolderOf (target);
        };
        {
            StagedOutput audio (path ("audio.wav"), "output"), state (path ("state.bin"), "state");
            write (audio, "new audio");
            write (state, "new state");
            try
            {
                // linkAside is passed explicitly so that sync can be given as the fourth argument.
                qirel::cli::commitAll ({ &audio, &state }, move, qirel::cli::linkAside, sync);
                EXPECT_TRUE (c.replaced) << "the failure went unnoticed";
            }
            catch (const RunFailure& failure)
            {
                EXPECT_FALSE (c.replaced) << failure.what();
                EXPECT_THAT (failure.what(), HasSubstr ("input/output error; every output is left as it was"));
            }
        }
        EXPECT_EQ (steps.joinIntoString (", "), c.steps);
        EXPECT_EQ (textOf ("audio.wav"), juce::String (c.replaced ? "new audio" : "old audio"));
        EXPECT_EQ (textOf ("state.bin"), juce::String (c.replaced ? "new state" : "old state"));
    }
}

TEST_F (StagedOutputs, TwoCommitsInOneProcessEachMoveTheirOwnFilesEvenAtOnce)
{
    // The second commit runs whole while the first is moving its files.
    const auto commitOne = [this] (const char* name, const std::string& text, const qirel::cli::MoveIntoPlace& move)
    {
        StagedOutput output (path (name), "output");
        write (output, text);
        qirel::cli::commitAll ({ &output }, move);
    };
    // The first commit's move runs the whole second commit before its own rename, so two commits'
    // staging folders exist at the same time; a third commit afterwards shows neither left state
    // behind.
    EXPECT_NO_THROW (commitOne ("first.wav", "first", [&] (int from, const char* name, const char* target)
                                {
                                    commitOne ("second.wav", "second", qirel::cli::renameIntoPlace);
                                    return qirel::cli::renameIntoPlace (from, name, target);
                                }));
    EXPECT_NO_THROW (commitOne ("third.wav", "third", qirel::cli::renameIntoPlace));

    EXPECT_EQ (textOf ("first.wav"), juce::String ("first"));
    EXPECT_EQ (textOf ("second.wav"), juce::String ("second"));
    EXPECT_EQ (textOf ("third.wav"), juce::String ("third"));
    EXPECT_TRUE (stagingFolders().isEmpty());
}
