#include "check/engine.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_ops.h"
#include "platform/text_codec.h"
#include "util/wildcard.h"

namespace tessel {

namespace {

struct Verdict {
    InspectResult from;
    InspectResult to;
    const char16_t* text;
};

// Verdicts of the results that need attention; every value not listed gets the last line's text.
constexpr Verdict kVerdicts[] = {
    {kNotInspected, kNotInspected, u"　検査対象外です"},
    {kUnrecognisedExe, kUnrecognisedExe, u"　圧縮ファイルで無い又は未対応ファイルです"},
    {kFinalTestFailed, kFinalTestFailed, u"　圧縮ファイルがＣＲＣエラーの可能性があります"},
    {kSimpleTestFailed, kSimpleTestFailed, u"　圧縮ファイルが異常の可能性があります"},
    {arc::kDiskSpace, arc::kDiskSpace, u"　解凍する為のディスクの空きが足りません"},
    {arc::kCannotWrite, arc::kCannotWrite, u"　解凍先が書き込みできません"},
    {arc::kSkippedByUser, arc::kSkippedByUser, u"　ユーザーによって解凍をスキップされました"},
    {arc::kUnknownType, arc::kUnknownType, u"　ファイルの種類が扱える形式以外です"},
    {arc::kUnsupportedMethod, arc::kUnsupportedMethod, u"　扱えない格納モードで格納されています"},
    {arc::kPassword, arc::kPassword, u"　格納ファイルにパスワードがかかっています"},
    {arc::kUnsupportedVersion, arc::kUnsupportedVersion, u"　格納ファイルが対応していないバージョンの形式です"},
    {arc::kMemberChecksum, arc::kMemberChecksum, u"　格納ファイルのチェックサムが合っていません"},
    {arc::kCannotOpenForExtract, arc::kCannotOpenForExtract, u"　解凍時にファイルを開けませんでした"},
    {arc::kNewerExists, arc::kNewerExists, u"　より新しいファイルが解凍先に存在しています"},
    {arc::kNotAtTarget, arc::kNotAtTarget, u"　ファイルは解凍先に存在していません"},
    {arc::kAlreadyExists, arc::kAlreadyExists, u"　ファイルが解凍先に既に存在しています"},
    {arc::kTooManyFiles, arc::kTooManyFiles, u"　格納ファイル数が限界を越えています"},
    {arc::kCannotMakeDir, arc::kCannotMakeDir, u"　ディレクトリが作成できません"},
    {arc::kWriteError, arc::kWriteError, u"　解凍中に書き込みエラーが生じました"},
    {arc::kBrokenHuffman, arc::kBrokenHuffman, u"　ファイルのハフマンコードが壊れています"},
    {arc::kBrokenComment, arc::kBrokenComment, u"　ファイルのコメントヘッダが壊れています"},
    {arc::kHeaderChecksum, arc::kHeaderChecksum, u"　ファイルのヘッダのチェックサムが合っていません"},
    {arc::kBrokenHeader, arc::kBrokenHeader, u"　ファイルのヘッダが壊れています"},
    {arc::kCannotOpen, arc::kCannotOpen, u"　ファイルを開く事が出来ません"},
    {arc::kNoFileName, arc::kNoFileName, u"　ファイル名の指定がされていません"},
    {arc::kReadError, arc::kReadError, u"　ファイルの読み込み時に読み込みエラーが出ました"},
    {arc::kNotThisFormat, arc::kNotThisFormat, u"　指定されたファイルはこの圧縮形式ではありません"},
    {arc::kBadCommand, arc::kBadCommand, u"　コマンド指定が間違っています"},
    {arc::kNoHeapMemory, arc::kNoHeapMemory, u"　作業用のためのヒープメモリが不足しています"},
    {arc::kNoGlobalMemory, arc::kNoGlobalMemory, u"　グローバルメモリが不足しています"},
    {arc::kAlreadyRunning, arc::kAlreadyRunning, u"　既にDLLが動作中です"},
    {arc::kUserCancel, arc::kUserCancel, u"　ユーザーによって中断されました"},
    {arc::kApiMisuse, arc::kApiMisuseLast, u"　DLL APIの使用方法が間違っています"},
    {arc::kUnsupportedApi, arc::kUnsupportedApi, u"　DLLでサポートされていない API が使用されました"},
    {arc::kBadDateTime, arc::kBadDateTime, u"　日付及び時間の指定形式が間違っています"},
    {arc::kCannotOpenWorkFile, arc::kCannotOpenWorkFile, u"　作業ファイルがオープンできません"},
    {arc::kPathTooLong, arc::kPathTooLong, u"　ディレクトリのパスが長すぎます"},
    {arc::kReadOnlyArchive, arc::kReadOnlyArchive, u"　書き込み専用属性の書庫ファイルに対する操作はできません"},
    {arc::kSameNameStored, arc::kSameNameStoredLast, u"　すでに同じ名前のファイルが書庫に格納されています"},
    {arc::kResponseFile, arc::kResponseFile, u"　レスポンスファイルの読み込み時にエラーが発生しました"},
    {arc::kNeedFileName, arc::kNeedFileName, u"　ファイル名の指定が必要です"},
};
constexpr const char16_t* kVerdictOther = u"　何らかの異常です";

constexpr const char16_t* kVerdictPassed = u"　この圧縮ファイルは正常です";
constexpr const char16_t* kVerdictSkippedHead = u"　スキップされるファイルが";
constexpr const char16_t* kVerdictSkippedTail = u"あります";

constexpr const char16_t* kLogMoving = u"　異常ファイルを移動します";
constexpr const char16_t* kLogNotDeleted = u"　削除できませんでした";
constexpr const char16_t* kLogNotCopied = u"　異常ファイルを移動できませんでした";
constexpr const char16_t* kLogChanged = u"　検査の後でファイルが変わったため移動しませんでした";
constexpr const char16_t* kLogFinishedEarlier =
    u"　移動先に同じ内容のファイルがあるため、元のファイルを削除して移動を終えました";

bool IsSkippedCount(InspectResult r) { return r >= 1 && r <= arc::kMostSkipped; }

QString ProgressText(Format f, const char16_t* what) {
    return QStringLiteral(u"　") + QString::fromUtf16(InfoOf(f).tag) + QString::fromUtf16(what);
}

}  // namespace

bool MayInspectWith(const Settings& settings, const QString& fileName, Format f) {
    const ArcOption& o = OptionOf(settings, f);
    if (!o.Check || !o.Available) return false;
    const QString ext = ArchiveExtension(fileName.toUpper(), PathStyle::Posix);
    if (ext == u".EXE") return o.Exe;
    if (ext == u".X") return f == Format::Lzh && settings.Lzh.X;
    if (ext == u".LHA") return f == Format::Lzh && settings.Lzh.Lha;
    return MatchesFilePattern(fileName, QString::fromUtf16(InfoOf(f).patterns));
}

bool MayInspectPath(const Settings& settings, const QString& path, Format f, PathStyle style) {
    return MayInspectWith(settings, FileNamePart(path, style), f);
}

namespace {

std::optional<QString> HeaderLineOf(const std::optional<QString>& shown) {
    if (!shown) return std::nullopt;
    return QStringLiteral("[ ") + *shown + QStringLiteral(" ]");
}

}  // namespace

std::optional<QString> ArchiveHeaderLine(const QString& path, PathStyle style) {
    return HeaderLineOf(DisplayPath(platform::ReadableText(path), style));
}

bool MoveMayFollow(const Settings& settings, InspectLevel level) {
    return settings.Dir_Out_Yuko && level == kLevelDetailed &&
           std::any_of(settings.Move.begin(), settings.Move.end(), [](bool on) { return on; });
}

std::optional<TroubleKind> KindOf(InspectResult result) {
    if (result == kPassed) return std::nullopt;
    // Out of memory or threads is the machine's state, not the archive's: such an
    // archive needs attention (checked again) but is never moved as damaged.
    if (result == arc::kNoHeapMemory || result == arc::kNoGlobalMemory) return std::nullopt;
    if (result == kUnrecognisedExe) return TroubleKind::InvalidExe;
    if (IsSkippedCount(result)) return TroubleKind::TooFewFiles;
    return TroubleKind::Abnormal;
}

QString VerdictText(InspectResult result) {
    if (result == kPassed) {
        return QString::fromUtf16(kVerdictPassed);
    }
    if (IsSkippedCount(result)) {
        return QString::fromUtf16(kVerdictSkippedHead) + QLatin1Char(' ') + QString::number(result) +
               QString::fromUtf16(kVerdictSkippedTail);
    }
    for (const Verdict& v : kVerdicts) {
        if (result >= v.from && result <= v.to) {
            return QString::fromUtf16(v.text);
        }
    }
    return QString::fromUtf16(kVerdictOther);
}

CheckEngine::CheckEngine(const Settings& settings, ArchiverSet& archivers, CheckLog& log,
                         platform::MessageBoxes& messages, PathStyle style)
    : settings_(settings), archivers_(archivers), log_(log), messages_(messages), style_(style),
      arcOutput_(kArcOutputSize, QLatin1Char(' ')) {}

std::optional<int32_t> CheckEngine::CallTest(Format f, int32_t mode) {
    Archiver* a = archivers_.get(f);
    if (a == nullptr) return std::nullopt;
    return a->Test(pathBytes_, mode);
}

InspectResult CheckEngine::RunFormatSteps(Format f, InspectLevel level) {
    lastFormat_ = f;
    Log(ProgressText(f, u"検査中です"));
    if (level == kLevelSimple) {
        // A test that cannot be called counts as failed.
        return CallTest(f, 2).value_or(0) != 0 ? kPassed : kSimpleTestFailed;
    }
    const ArcOption& option = OptionOf(settings_, f);
    InspectResult result = kNotInspected;
    Archiver* a = archivers_.get(f);
    if (a != nullptr && a->Busy().value_or(0) != 0) {
        messages_.showOk(QString::fromUtf16(InfoOf(f).busyMessage));
        result = kBusyResult;
    } else if (a != nullptr) {
        const QByteArray command = platform::ToAnsi(option.Opt + QStringLiteral(" \"")) + pathBytes_ + '"';
        std::vector<char> buffer(kArcOutputSize, '\0');
        const QByteArray ansiOut = platform::ToAnsi(arcOutput_);
        std::memcpy(buffer.data(), ansiOut.constData(), std::min<size_t>(ansiOut.size(), kArcOutputSize - 1));
        if (std::optional<int32_t> r = a->Main(0, command, buffer.data(), kArcOutputSize)) {
            result = *r;
        }
        buffer.back() = '\0';  // a module that filled the buffer to its end is still read safely
        arcOutput_ = platform::FromAnsi(buffer.data()).left(kArcOutputSize);
        arcOutput_ = arcOutput_.leftJustified(kArcOutputSize, QLatin1Char(' '));
    }
    // A Main that could not be called leaves -1, so no final test follows.
    if (level == kLevelDetailed && result >= arc::kOk && result <= arc::kMostSkipped) {
        Log(ProgressText(f, u"最終検査中です"));
        if (CallTest(f, 2).value_or(0) == 0) {
            result = kFinalTestFailed;
        }
    }
    return result;
}

int16_t CheckEngine::InspectArchive(const QString& path, InspectLevel level) {
    return InspectArchive(path, platform::ToAnsi(path), level);
}

int16_t CheckEngine::InspectArchive(const QString& path, const QByteArray& pathBytes, InspectLevel level) {
    InspectResult result = kNotInspected;
    lastFormat_.reset();
    checkedHash_.reset();
    pathBytes_ = pathBytes;
    // The header first, so the log names the archive while it is read below.
    // (What the file system and the name's text say is asked together, then
    // what the path says: one visit to each.)
    checkedFile_ = platform::IdentityOf(pathBytes_);
    const QString readable = platform::ReadableText(path);  // the text itself unless it holds raw bytes
    const std::optional<QString> shown = DisplayPath(readable, style_);
    const QString name = FileNamePart(path, style_);
    const QString ext = ArchiveExtension(name.toUpper(), style_);
    if (const std::optional<QString> header = HeaderLineOf(shown)) Log(*header);
    // Read once before the check when the archive may be moved after it: the
    // module's read then comes from the page cache, and a check that cannot
    // end in a move reads nothing more.
    if (MoveMayFollow(settings_, level)) {
        const platform::HashOutcome read = platform::HashFile(pathBytes_);
        if (read.hash && checkedFile_ == read.identity) checkedHash_ = read.hash;
    }
    // The archive is checked by its bytes; the line above can only guess how
    // its name reads, so say so.
    if (readable != path)
        Log(QStringLiteral(u"　ファイル名が UTF-8 ではないため、CP932 または Latin-1 として表示しています"));
    auto recognises = [&](Format f) {
        Log(ProgressText(f, u"確認中です"));
        // A recognition call that cannot be made counts as recognising the file.
        return CallTest(f, 0).value_or(1) == 1;
    };

    // Executables (and .X) are offered to each format in turn and taken by the
    // first that recognises them; every other extension belongs to one format.
    const bool byRecognition = ext == u".EXE" || ext == u".X";
    if (byRecognition) result = kUnrecognisedExe;
    for (Format f : kAllFormats) {
        if (!MayInspectWith(settings_, name, f)) continue;
        if (byRecognition && !recognises(f)) continue;
        result = RunFormatSteps(f, level);
        break;
    }

    lastResult_ = result;
    lastMoved_ = false;
    const int16_t value = ReportInspectResult(result);
    return MoveAbnormalArchive(path, level, result, value);
}

int16_t CheckEngine::ReportInspectResult(InspectResult result) {
    Log(VerdictText(result));
    return (result == kPassed || IsSkippedCount(result)) ? 0 : 1;
}

int16_t CheckEngine::MoveAbnormalArchive(const QString& path, InspectLevel level, InspectResult result, int16_t value) {
    const std::optional<TroubleKind> kind = KindOf(result);
    lastChanged_ = false;
    lastFinishedEarlier_ = false;
    if (!settings_.Dir_Out_Yuko || level != kLevelDetailed || !kind || !settings_.Move[static_cast<size_t>(*kind)]) {
        return value;
    }
    Log(QString::fromUtf16(kLogMoving));
    const QChar sep = Separator(style_);
    QString target = settings_.Dir_Out;
    if (!target.endsWith(sep)) target += sep;
    // A relative name without a directory (from a working directory too deep
    // to be named from "/") is the file's name itself.
    target += path.contains(sep) ? FileNamePart(path, style_) : path;

    // The archive is deleted only after a complete copy; a failed copy leaves it in place.
    // A file that is no longer the one checked (replaced, rewritten) is neither copied nor deleted.
    if (!checkedHash_) {
        // Its content was not read whole before the check: nothing vouches for what would be moved.
        lastChanged_ = platform::IdentityOf(path) != checkedFile_;
        Log(QString::fromUtf16(lastChanged_ ? kLogChanged : kLogNotCopied));
        return value;
    }
    const platform::CopyStatus copied =
        platform::CopyFileNoReplace(path, target, {.expected = checkedFile_, .expectedHash = checkedHash_});
    if (copied != platform::CopyStatus::Copied && copied != platform::CopyStatus::SameCopyThere) {
        lastChanged_ = copied == platform::CopyStatus::SourceChanged;
        Log(QString::fromUtf16(lastChanged_ ? kLogChanged : kLogNotCopied));
        return value;
    }
    // Any failed deletion leaves the archive where it was, so the entry must stay.
    const platform::DeleteStatus deleted = platform::DeleteArchiveFile(path, checkedFile_, checkedHash_);
    if (deleted != platform::DeleteStatus::Deleted) {
        // Replaced or rewritten after the copy: the copy holds the checked content, the new one stays.
        lastChanged_ = deleted == platform::DeleteStatus::Changed;
        Log(QString::fromUtf16(lastChanged_ ? kLogChanged : kLogNotDeleted));
        return value;
    }
    if (copied == platform::CopyStatus::SameCopyThere) {
        lastFinishedEarlier_ = true;
        Log(QString::fromUtf16(kLogFinishedEarlier));
    }
    lastMoved_ = true;
    return 0;
}

}  // namespace tessel
