// What the bytes of a database file and of its write-ahead log say, read by
// hand: a file is judged before SQLite is let near it, since SQLite itself
// would roll back a journal, merge a log or delete files beside it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace tessel::cli {

// The fields of an SQLite database header (the first 100 bytes) that tell
// whose file it is and how large it says it is.
struct DatabaseHeader {
    uint32_t pageSize = 0;  // 0 when the field holds no valid page size
    uint32_t pages = 0;     // the size in pages the header gives; 0 when not valid
    int32_t applicationId = 0;
    int32_t userVersion = 0;
    uint32_t textEncoding = 0;  // 1 UTF-8
    bool wellFormed = false;    // versions and fixed fields as every writer of this format sets them
};

// Empty when the bytes are not an SQLite database header.
std::optional<DatabaseHeader> ParseDatabaseHeader(const unsigned char* bytes, size_t size);

// The committed part of a write-ahead log, as a reader would replay it.
struct WalContent {
    uint32_t pageSize = 0;
    uint32_t pages = 0;          // the database's size in pages after the last commit; 0: nothing committed
    std::set<uint32_t> written;  // pages the log holds up to its last commit
    // Not empty when the log is damaged: frames that fail their checks stand
    // before frames written whole after them (a torn tail is not damage).
    QString damage;
};

// Reads the log beside a database whose header gives databasePageSize (0 when
// it gives none); nothing committed when there is none or it holds no valid
// commit. An error text when it cannot be read.
std::optional<WalContent> ReadWal(const QByteArray& walName, uint32_t databasePageSize, QString& error);

// Whether the database file holds every page its header and log say it has:
// empty when it does, else what is missing.
QString SizeProblem(const DatabaseHeader& header, int64_t fileSize, const WalContent& wal);

}  // namespace tessel::cli
