#include "platform/replace_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/text_codec.h"

namespace tessel::platform {

bool WriteFileReplacing(const QString& path, const QByteArray& content) {
    const QByteArray target = ToAnsi(path);
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray temporary = (slash >= 0 ? target.left(slash + 1) : QByteArray()) + ".tesselvar-save-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    mode_t mode = 0;
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = false;
    {
        QFile file;
        // The file owns the descriptor from here, also when it cannot use it.
        if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ok = ::fchmod(fd, mode) == 0 && file.write(content) == content.size() && file.flush() && ::fsync(fd) == 0;
        } else {
            ::close(fd);
        }
    }
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) ::unlink(temporary.constData());
    return ok;
}

}  // namespace tessel::platform
