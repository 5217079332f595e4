#include "workbench/model/html_embed.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

namespace ostiv {

namespace {

QString MimeType(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (suffix == QLatin1String("svg"))
        return QStringLiteral("image/svg+xml");
    if (suffix == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    return QStringLiteral("application/octet-stream");
}

// The local file a src names, or empty when it names none (a web address, a data URI).
QString LocalPath(const QString& src, const QString& baseDir)
{
    const QString decoded = src.trimmed();
    if (decoded.isEmpty() || decoded.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return {};
    const QUrl url(decoded);
    if (url.isLocalFile())
        return url.toLocalFile();
    if (!url.scheme().isEmpty() && url.scheme().size() > 1) // http:, https:, ...
        return {};
    return QDir(baseDir).absoluteFilePath(decoded);
}

// Whether path is a file inside folder, links and ".." resolved: a page's own pictures are there,
// and nothing else of the computer may end up in the saved file.
bool InsideFolder(const QString& path, const QString& folder)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    QString dir = QFileInfo(folder).canonicalFilePath();
    if (file.isEmpty() || dir.isEmpty())
        return false;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return file.startsWith(dir);
}

// A Windows bitmap (the pictures TOstivGraphics saves) is uncompressed, about 1 MB for the
// display alone; in the page it goes as PNG, losslessly, at a tenth or less. Other pictures go
// as they are. Empty when the bitmap cannot be read (then it goes unchanged).
QByteArray BitmapAsPng(const QByteArray& bytes)
{
    if (!bytes.startsWith("BM"))
        return {};
    QImage image;
    if (!image.loadFromData(bytes, "BMP"))
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

QString EmbedLocalPictures(const QString& html, const QString& baseDir, QStringList* missing)
{
    static const QRegularExpression src(
        QStringLiteral(R"re((\bsrc\s*=\s*)(?:"([^"]*)"|'([^']*)'))re"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = src.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.capturedLength(2) > 0 ? m.captured(2) : m.captured(3);
        const QString path = LocalPath(value, baseDir);
        if (path.isEmpty())
            continue;
        if (QFileInfo::exists(path) && !InsideFolder(path, baseDir))
            continue; // stays a reference, which the web view does not load either
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (missing != nullptr)
                missing->append(path);
            continue;
        }
        QByteArray bytes = file.readAll();
        QString mime = MimeType(path);
        if (QByteArray png = BitmapAsPng(bytes); !png.isEmpty()) {
            bytes = std::move(png);
            mime = QStringLiteral("image/png");
        }
        out += QStringView(html).mid(last, m.capturedStart() - last);
        out += m.captured(1) + QLatin1Char('"') + QStringLiteral("data:") + mime +
               QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64()) +
               QLatin1Char('"');
        last = m.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

} // namespace ostiv
