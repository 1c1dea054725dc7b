// Checks one archive at one of three levels, writes its header, progress and
// verdict lines to the check log, and after a detailed check may move it.
#pragma once

#include <QString>

#include <cstdint>

#include "archivers/result_codes.h"
#include "check/archiver.h"
#include "check/check_log.h"
#include "check/settings_record.h"
#include "platform/content_hash.h"
#include "platform/file_ops.h"
#include "platform/message_boxes.h"
#include "util/paths.h"

namespace tessel {

using InspectLevel = int16_t;  // 0 simple, 1 normal, 2 detailed
inline constexpr InspectLevel kLevelSimple = 0;
inline constexpr InspectLevel kLevelNormal = 1;
inline constexpr InspectLevel kLevelDetailed = 2;

using InspectResult = int32_t;
inline constexpr InspectResult kNotInspected = -1;
inline constexpr InspectResult kUnrecognisedExe = -2;
inline constexpr InspectResult kFinalTestFailed = -3;
inline constexpr InspectResult kSimpleTestFailed = -4;
inline constexpr InspectResult kPassed = 0;
inline constexpr InspectResult kBusyResult = arc::kAlreadyRunning;

// The three kinds of trouble, also the index into Settings::Move.
enum class TroubleKind { Abnormal = 0, InvalidExe = 1, TooFewFiles = 2 };
// Empty for a result that is never moved: 0, and a module's want of memory (32797, 32798).
std::optional<TroubleKind> KindOf(InspectResult result);

// Whether the module of f may be run on a file of this name (its last part)
// under these settings: the name matches one of the format's patterns, or its
// extension is one of the optional ones the settings turn on (.EXE, and for LZH
// .X and .LHA); .EXE and .X files also need to be recognised.
bool MayInspectWith(const Settings& settings, const QString& fileName, Format f);
// The same for a path, by its last part.
bool MayInspectPath(const Settings& settings, const QString& path, Format f, PathStyle style = kNativeStyle);

// The log's first line for an archive, "[ shortened path ]", its name made
// readable; nothing for a path with no display form.
std::optional<QString> ArchiveHeaderLine(const QString& path, PathStyle style = kNativeStyle);

// The verdict line for a result (with its leading ideographic space).
QString VerdictText(InspectResult result);

// Whether a check at this level may end in a move under these settings (for
// some result): only then is the archive's content hashed before its check.
bool MoveMayFollow(const Settings& settings, InspectLevel level);

inline constexpr int kArcOutputSize = 2048;

class CheckEngine {
public:
    CheckEngine(const Settings& settings, ArchiverSet& archivers, CheckLog& log, platform::MessageBoxes& messages,
                PathStyle style = kNativeStyle);

    // 0 when the entry needs no further attention, 1 otherwise.
    int16_t InspectArchive(const QString& path, InspectLevel level);
    // The same with the path already in the system's bytes (ToAnsi): every
    // call of the check into a module or the file system takes these.
    int16_t InspectArchive(const QString& path, const QByteArray& pathBytes, InspectLevel level);
    int16_t ReportInspectResult(InspectResult result);
    int16_t MoveAbnormalArchive(const QString& path, InspectLevel level, InspectResult result, int16_t value);

    // The last result InspectArchive reached, before moving (for reports of headless runs).
    InspectResult lastResult() const { return lastResult_; }
    // Whether the last InspectArchive moved its archive away.
    bool lastMoved() const { return lastMoved_; }
    // The format whose module the last InspectArchive ran, if any.
    std::optional<Format> lastFormat() const { return lastFormat_; }
    const QString& ArcOutput() const { return arcOutput_; }
    // The file as InspectArchive found it before checking; the move step moves
    // only that file. A caller that moves what another engine checked hands it over.
    const std::optional<platform::FileIdentity>& checkedFile() const { return checkedFile_; }
    void setCheckedFile(const std::optional<platform::FileIdentity>& identity) { checkedFile_ = identity; }
    // The content as it was read just before the check, when a move may follow
    // it; the move copies and deletes only this content.
    const std::optional<platform::ContentHash>& checkedHash() const { return checkedHash_; }
    void setCheckedHash(const std::optional<platform::ContentHash>& hash) { checkedHash_ = hash; }
    // Whether the last move step left the archive because it had changed since its check.
    bool lastChangedSinceCheck() const { return lastChanged_; }
    // Whether the last move found its copy already in place (an earlier move
    // cut off between naming the copy and deleting the archive) and finished it.
    bool lastFinishedEarlierMove() const { return lastFinishedEarlier_; }

private:
    InspectResult RunFormatSteps(Format f, InspectLevel level);
    std::optional<int32_t> CallTest(Format f, int32_t mode);
    void Log(const QString& text) { AddLogLine(log_, text); }

    const Settings& settings_;
    ArchiverSet& archivers_;
    CheckLog& log_;
    platform::MessageBoxes& messages_;
    PathStyle style_;
    QString arcOutput_;
    InspectResult lastResult_ = kNotInspected;
    bool lastMoved_ = false;
    bool lastChanged_ = false;
    bool lastFinishedEarlier_ = false;
    std::optional<platform::FileIdentity> checkedFile_;
    QByteArray pathBytes_;  // of the archive under way
    std::optional<platform::ContentHash> checkedHash_;
    std::optional<Format> lastFormat_;
};

}  // namespace tessel
