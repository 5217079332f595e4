#pragma once

#include <QString>
#include <QStringList>

namespace ostiv {

// A page made self-contained: every picture its src attributes name by a local file (a
// "file:" URL, an absolute path or a path relative to baseDir) is put into the page as a data
// URI, so the file needs no temporary pictures beside it. Web addresses and data URIs stay as
// they are. Pictures that cannot be read are kept as links and listed in `missing`. Files outside
// baseDir (the page's own folder) are never read: they stay references.
QString EmbedLocalPictures(const QString& html, const QString& baseDir, QStringList* missing);

} // namespace ostiv
