/*
 * Builds the program's general help, each command's help and its version line. Each command is
 * described by a CommandHelp record (name, purpose, usage words, summary, option and meaning
 * pairs, then flags for taking settings and writing files) returned by one of the *Help functions.
 * generalHelpText lists the records' names and purposes with the full texts on outputs and exit
 * status, while commandHelpText prints one record's usage, options and short pointers back to that
 * general help. All prose passes through wordsOf and wrapWords to fit helpWidth; wrapText keeps
 * blank-line paragraphs and listEntry lines meanings up in a column.
 */
#include "cli/HelpTexts.h"

#include "cli/Arguments.h"
#include "cli/AudioSources.h"
#include "cli/WindowCommands.h"

#include <algorithm>
#include <sstream>

namespace qirel::cli
{
namespace
{
/** How the commands treat the files they write; said once, in the general help. */
constexpr const char* outputsText =
    "Outputs (render --out and --save-state, snapshot --out): each is written into a private folder "
    "(mode 0700) made in its own folder, through the file it created there, and every write, the final "
    "flush and the close are checked. Only when every output of the run is complete are they moved into "
    "place, each replacing the file it names, and each one's folder is synced after its move; until the last is in place the files they replace are kept, "
    "and put back if any move fails, so a run leaves all of its outputs or none. A new output gets the "
    "permissions the umask gives a new file; a replaced one keeps the old file's permission bits and group "
    "(without the group's rights when the group cannot be kept). On a failed write, a file-size limit "
    "included, nothing is replaced and the command exits with status 1; on Ctrl-C, SIGTERM, SIGHUP or "
    "another signal that ends a program (not SIGKILL, and not a crash), nothing is left behind and nothing "
    "is replaced unless the signal came as the outputs were being moved into place, when all of them are; "
    "a signal that is ignored, or that a profiler or library handles, when the run starts is left to it. Symbolic links, in the name "
    "and in its folders, are followed where the system would follow them (not another user's link in a "
    "shared folder such as /tmp): the file a link points to is replaced, or created if its folder exists, "
    "and the link stays. Only a regular file or a new name is written: a device (even /dev/null), a FIFO, "
    "a socket, a folder, a name ending in '/', a folder that is missing or cannot be written, a file you "
    "may not write (root may replace it, as with cp) and another user's file in a sticky folder such as "
    "/tmp are refused with status 2 before the run starts. Names are taken as the bytes the shell passes.";

/** What every exit status means; said once, in the general help. */
constexpr const char* exitStatusText =
    "Exit status: 0 when the command did all it was asked; 1 when the run failed, such as an input that "
    "could not be read to its end or an output that could not be written, flushed, closed or moved into "
    "place (no file named is changed); 2 when the command was refused before it ran: a bad argument, an "
    "input that cannot be opened or decoded (a WAV whose samples cannot be reached included), or an output "
    "that cannot or must not be replaced. Ended by SIGINT (Ctrl-C), SIGTERM or "
    "SIGHUP (or another signal that ends a program, but for a crash and SIGKILL), render and snapshot end as killed by it and leave "
    "nothing behind: their outputs are all unwritten, or all written when it came as they were being moved "
    "into place. On SIGINT, SIGTERM or SIGHUP (unless ignored when it starts, as under nohup), show closes its window as its close button does and exits 0.";

// Only commands whose record says they write files get this line; the full rules live in
// outputsText, which the general help prints.
constexpr const char* outputsPointer =
    "Outputs are written whole or not at all; 'qirel-host --help' says how.";

// Every command's help ends with this pointer to exitStatusText in place of repeating it.
constexpr const char* exitStatusPointer =
    "Exit status and signals: as 'qirel-host --help' says.";

/** What the table of parameters alone doesn't say. */
constexpr const char* settingsNotes =
    "A band acts only while its section is on too: eqOn=1 mid1On=1 mid1Gain=6 lifts mid1Freq by 6 dB; "
    "the cut filters need filtersOn=1 and highPassOn=1 (low cut) or lowPassOn=1 (high cut); bypass=1 "
    "passes the input through unchanged. A setting that has no effect because of a switch gets a note on "
    "standard error naming the switch. A value between a parameter's steps is rounded to the nearest: "
    "0.1 dB for a gain, 1 Hz for a frequency, 0.01 for a Q.\n\n"
    "In the window: INPUT and OUTPUT are inputGain and outputGain, POLARITY is phase, FILTERS IN is "
    "filtersOn, EQ IN is eqOn and BYPASS is bypass; LOW CUT is highPass (its IN is highPassOn) and "
    "HIGH CUT is lowPass (its IN is lowPassOn); the bands LOW, LOW MID, MID 1, MID 2, HIGH MID and HIGH "
    "are the IDs that start with low, lowMid, mid1, mid2, highMid and high.";

// Shared by every command that takes --set, so their option lists describe it in the same words.
constexpr const char* setOptionText =
    "a parameter's value, in its units (table below); may be repeated (default: none)";

// Appended after wavInputText in each --in meaning; it starts with a space so it follows that text
// directly.
const std::string wavInputDefault = " (default: the built-in test signal)";

// Every option term here is long enough that "  " plus the term plus two spaces exceeds 6, so
// listEntry always puts these meanings on the line below, indented 6.
constexpr size_t optionTextIndent = 6;

// Splits on any run of whitespace, so single newlines and doubled spaces in the source text
// vanish; paragraph breaks must be found (as wrapText does) before this is called.
std::vector<std::string> wordsOf (const std::string& text)
{
    std::istringstream stream (text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back (word);
    return words;
}

/** A term and what it means: on one line when the term leaves room, else the meaning below it,
    and every further line of the meaning indented to `column`. */
std::string listEntry (const std::string& term, const std::string& meaning, size_t column)
{
    const auto start = "  " + term;
    // The two spaces are the least gap between term and meaning. Example: at column 14, "  --help,
    // -h" is 12 characters, 12 + 2 = 14 fits, so the meaning starts at column 14 on the same line;
    // at column 6 it does not, and the meaning goes below.
    if (start.size() + 2 <= column)
        return wrapWords (wordsOf (meaning), start + std::string (column - start.size(), ' '), column);
    // The term is kept whole on its own line; only the meaning is wrapped.
    return start + "\n" + wrapWords (wordsOf (meaning), std::string (column, ' '), column);
}

// The continuation indent is the width of "usage: qirel-host COMMAND ", so wrapped options line up
// under the first option; for render that is 25 columns.
std::string usageText (const std::string& command, const std::vector<std::string>& options)
{
    std::vector<std::string> words { "qirel-host " + command };
    words.insert (words.end(), options.begin(), options.end());
    return wrapWords (words, "usage: ", std::string ("usage: qirel-host " + command + " ").size());
}
} // namespace

// Breaks only before a word that would push a line that already has a word past helpWidth, so a
// first word longer than the width stays on its line unbroken. Lines after the first start with
// `indent` spaces; the result always ends in a newline, and with no words it is `first` alone.
std::string wrapWords (const std::vector<std::string>& words, const std::string& first, size_t indent)
{
    std::string text, line = first;
    bool lineHasWord = false;
    for (const auto& word : words)
    {
        // The 1 counts the space that would join the word to the line.
        if (lineHasWord && line.size() + 1 + word.size() > helpWidth)
        {
            text += line + "\n";
            line = std::string (indent, ' ');
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
    }
    return text + line + "\n";
}

// Paragraphs are the parts between "\n\n"; each is wrapped separately and they are joined by an
// empty line. Example: "a\n\nb" finds the break at 1, wraps "a", moves to 3, finds none so wraps
// "b" up to the end (4), then 6 passes the end and the loop stops.
std::string wrapText (const std::string& text, size_t indent)
{
    std::string wrapped;
    // The <= lets the last paragraph, or an empty text, be wrapped once; an empty text gives a
    // line of `indent` spaces.
    for (size_t start = 0; start <= text.size();)
    {
        const auto end = std::min (text.find ("\n\n", start), text.size());
        // wrapWords never returns empty text, so only the first paragraph goes without a leading
        // newline.
        wrapped += (wrapped.empty() ? "" : "\n") + wrapWords (wordsOf (text.substr (start, end - start)), std::string (indent, ' '), indent);
        start = end + 2;
    }
    return wrapped;
}

// No usage words, options or flags: its help lists only --help, gets no parameter table and no
// pointer to the outputs text.
CommandHelp describeHelp()
{
    return { "describe",
             "print the plug-in's description and parameters as JSON",
             {},
             "Prints, as JSON, the plug-in's description as the host records it when registering the plug-in, "
             "and every control parameter with its ID, name, range, default and unit.",
             {} };
}

// The two trues mark that it takes --set (parameter table) and writes files (outputs pointer).
CommandHelp renderHelp()
{
    return { "render",
             "play audio through the plug-in and write the result as WAV",
             { "[--in FILE.wav]", "[--out FILE.wav]", "[--rate HZ]", "[--block N]", "[--layout mono|stereo]",
               "[--state FILE]", "[--set ID=VALUE]...", "[--save-state FILE]" },
             "Plays audio through the plug-in block by block, as a host does, and reports its peaks and speed.",
             { { "--in FILE.wav", "the audio to play, " + wavInputText + wavInputDefault },
               { "--out FILE.wav", "where to write the result as 32-bit float WAV, under a name ending in .wav, "
                                   "in any letter case (default: nothing is written)" },
               { "--rate HZ", rateText() + "; with --in, the input's own (default: the input's rate, or "
                                  + formatNumber (defaultRate) + " without --in)" },
               { "--block N", "samples per block, 1 to " + std::to_string (maximumBlock) + " (default: "
                                  + std::to_string (defaultBlock) + ")" },
               { "--layout mono|stereo", "the channels; with --in, the input's own (default: the input's, or stereo without --in)" },
               { "--state FILE", "a saved state of the plug-in to restore before the settings (default: none)" },
               { "--set ID=VALUE", setOptionText },
               { "--save-state FILE", "where to write the plug-in's state after the run (default: nothing is written)" } },
             true,
             true };
}

// The single true gives it the parameter table; it writes no file, so there is no outputs pointer.
CommandHelp packetHelp()
{
    return { "packet",
             "print the coefficient packet the plug-in sends its DSP, as JSON",
             { "[--rate HZ]", "[--set ID=VALUE]..." },
             "Prints, as JSON, the coefficient packet the plug-in sends its DSP for the settings: its switches; "
             "the input and output gains, linear as sent and in dB; the eight filter sections, each with its "
             "band as the window names it, its filter, whether its switches put it in, and its coefficients "
             "b0, b1, b2, a1 and a2 (normalised so that a0 is 1, for y[n] = b0*x[n] + b1*x[n-1] + b2*x[n-2] "
             "- a1*y[n-1] - a2*y[n-2]); the checksum; and the packet's bytes in hex. Every section is designed "
             "whatever the switches say; only the switches decide which sections the audio goes through.",
             { { "--rate HZ", rateText() + " (default: " + formatNumber (defaultRate) + ")" },
               { "--set ID=VALUE", setOptionText } },
             true };
}

// --out is the only usage word without brackets, marking it as required.
CommandHelp snapshotHelp()
{
    return { "snapshot",
             "write a picture of the plug-in's window, as PNG or JPEG",
             { "--out FILE.png", "[--size WxH]", "[--in FILE.wav]", "[--set ID=VALUE]..." },
             "Opens the plug-in's window off screen, plays the audio for a second and writes what the window shows.",
             { { "--out FILE.png", "where to write the picture: PNG for a name ending in .png, JPEG for .jpg or .jpeg, "
                                   "in any case; other names are refused (required)" },
               { "--size WxH", "the window's size in pixels, " + windowSizeLimits()
                                   + " (default: 1600x760; a snapshot neither reads nor changes the size the plug-in remembers)" },
               { "--in FILE.wav", "the audio to play from its start, " + wavInputText + wavInputDefault },
               { "--set ID=VALUE", setOptionText } },
             true,
             true };
}

// Takes settings but writes no file, hence one flag.
CommandHelp showHelp()
{
    return { "show",
             "open the plug-in's window and play audio through it in a loop",
             { "[--in FILE.wav]", "[--set ID=VALUE]..." },
             "Opens the plug-in's window and plays the audio in a loop in real time until the window is closed "
             "(or Ctrl-C, SIGTERM or SIGHUP), then exits 0. The audio is silent: it runs through the plug-in only "
             "to drive the meters and the spectrum, and nothing is sent to a sound device.",
             { { "--in FILE.wav", "the audio to play in a loop, " + wavInputText + wavInputDefault },
               { "--set ID=VALUE", setOptionText } },
             true };
}

std::string generalHelpText (const std::vector<CommandHelp>& commands)
{
    auto text = std::string ("usage: qirel-host COMMAND [OPTION]...\n"
                             "       qirel-host COMMAND --help\n"
                             "       qirel-host --help | --version\n")
              + wrapText ("Runs the Qirel-EQ plug-in in a stand-in AAX host, as a host would: describes it, plays "
                          "audio through it, prints the coefficients it sends its DSP and opens its window.")
              + "\nCommands:\n";
    // The column is the longest command name plus 4, while listEntry's term is the name plus 2, so
    // every purpose fits on its command's line with at least two spaces. Example: a longest name
    // of 8 letters gives column 12, and "  snapshot" (10) plus 2 is 12.
    size_t column = 0;
    for (const auto& command : commands)
        column = std::max (column, command.name.size() + 4);
    for (const auto& command : commands)
        text += listEntry (command.name, command.purpose, column);

    // 14 is the column where "  --help, -h" just fits with its two-space gap, as traced at
    // listEntry.
    text += "\nOptions:\n" + listEntry ("--help, -h", "print this help", 14)
          + listEntry ("--version", "print the program's name and version", 14) + "\n"
          + wrapText ("'qirel-host COMMAND --help' (or 'qirel-host help COMMAND') lists a command's options with "
                      "their defaults and the parameters --set takes. A value may follow its option or be joined "
                      "to it with '=': --in song.wav or --in=song.wav.")
          + "\n" + wrapText (outputsText) + "\n" + wrapText (exitStatusText);
    return text;
}

std::string commandHelpText (const CommandHelp& help, const std::string& parameterTable)
{
    // Order of the sections: usage, summary, options, --help, then the optional outputs pointer,
    // notes and parameters, and the exit-status pointer last.
    auto text = usageText (help.name, help.usage) + wrapText (help.summary) + "\nOptions:\n";
    for (const auto& [option, meaning] : help.options)
        text += listEntry (option, meaning, optionTextIndent);
    text += listEntry ("--help, -h", "print this help and do nothing else", optionTextIndent);

    if (help.writesFiles)
        text += "\n" + wrapText (outputsPointer);
    // A record with no notes adds no empty paragraph.
    if (! help.notes.empty())
        text += "\n" + wrapText (help.notes);
    // The parameter table is added as given, not wrapped, so its own columns survive;
    // settingsNotes follow it as wrapped prose.
    if (help.takesSettings)
        text += "\nParameters for --set ID=VALUE:\n" + parameterTable + "\n" + wrapText (settingsNotes);
    return text + "\n" + wrapText (exitStatusPointer);
}

std::string versionText()
{
    // QIREL_VERSION is appended as text after the program's name, ending in a newline.
    return std::string ("qirel-host (Qirel-EQ) ") + QIREL_VERSION + "\n";
}
} // namespace qirel::cli
