#include "workbench/windows/export_dialog.h"

#include "store/message_box.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostiv {

bool BrowseForFolder(QWidget* parent, const QString& title, const QString& root, QString& path)
{
    if (!path.isEmpty() && !QFileInfo(path).isDir())
        path.clear();
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDirectory(!path.isEmpty() ? path : !root.isEmpty() ? root : QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    if (!QFileInfo(chosen).isDir())
        return false;
    path = chosen;
    return true;
}

QWidget* DialogHeader(const QString& title, const QString& text, const QPixmap& picture,
                      QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("header"));
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, Qt::white);
    header->setPalette(pal);
    // At least the header the dialogs always had; a wider font or a longer text makes it grow
    // instead of cutting the sentence.
    header->setMinimumHeight(65);
    auto* row = new QHBoxLayout(header);
    auto* texts = new QVBoxLayout;
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("headerTitle"));
    QFont bold(QStringLiteral("Tahoma"));
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto* textLabel = new QLabel(text);
    textLabel->setObjectName(QStringLiteral("headerText"));
    textLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    texts->addWidget(textLabel, 1);
    row->addLayout(texts, 1);
    auto* image = new QLabel;
    image->setObjectName(QStringLiteral("headerPicture"));
    image->setPixmap(picture);
    image->setFixedSize(48, 48);
    image->setAccessibleName(title);
    row->addWidget(image);
    return header;
}

namespace {

// Sizes its dialog again whenever it is shown or its font changes: the texts may have changed
// since (a progress step naming a long measurement), and so may the font.
class TDialogFitter final : public QObject
{
public:
    TDialogFitter(QWidget* dialog, QSize least) : QObject(dialog), m_dialog(dialog), m_least(least)
    {
        dialog->installEventFilter(this);
    }

    void Fit()
    {
        // The layout's own need at the current texts and fonts, without the minimum set last
        // time.
        m_dialog->setMinimumSize(0, 0);
        if (QLayout* layout = m_dialog->layout()) {
            layout->invalidate();
            layout->activate();
        }
        const auto fit = [this](QSize size) {
            if (m_dialog->hasHeightForWidth())
                size.setHeight(std::max(size.height(), m_dialog->heightForWidth(size.width())));
            return size;
        };
        const QSize minimum = fit(m_least.expandedTo(m_dialog->minimumSizeHint()));
        m_dialog->setMinimumSize(minimum);
        // Never smaller than it needs, and never smaller than the person made it.
        m_dialog->resize(fit(m_dialog->size().expandedTo(minimum)));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_dialog || m_fitting)
            return false;
        if (event->type() == QEvent::Show) {
            m_fitting = true;
            Fit();
            m_fitting = false;
        } else if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            // The children take the new font after their dialog: fit once they have.
            QTimer::singleShot(0, this, [this] {
                m_fitting = true;
                Fit();
                m_fitting = false;
            });
        }
        return false;
    }

private:
    QWidget* m_dialog;
    QSize m_least;
    bool m_fitting = false;
};

} // namespace

void FitDialog(QWidget* dialog, QSize least)
{
    // The sizes the dialogs always had are the least they get: a fallback font wider than
    // Tahoma, or a larger scale, makes the dialog grow instead of laying text over text.
    TDialogFitter* fitter = nullptr;
    for (QObject* child : dialog->children())
        if (auto* found = dynamic_cast<TDialogFitter*>(child))
            fitter = found;
    if (fitter == nullptr)
        fitter = new TDialogFitter(dialog, least);
    dialog->resize(least.expandedTo(dialog->sizeHint()));
    fitter->Fit();
}

QFrame* SunkenLine()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

TExportDialog::TExportDialog(IMessageBox& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_boxes(boxes)
{
    setObjectName(QStringLiteral("csvExportDialog"));
    setWindowTitle(QStringLiteral("CSV Export"));
    m_chooser = [](QWidget* owner, QString& path) {
        return BrowseForFolder(owner, QString::fromUtf8(kFolderTitle), QString(), path);
    };

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    v->addWidget(DialogHeader(
        QStringLiteral("CSV Export"),
        QString::fromUtf8("Mit diser Funktion werden die gewählten Daten als CSV Dateien in den "
                          "angegebenen Ordner gespeichert."),
        style()->standardIcon(QStyle::SP_DialogSaveButton).pixmap(48, 48), this));
    v->addWidget(SunkenLine());

    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    auto* range = new QGroupBox(QStringLiteral(" Bereich "));
    auto* rh = new QHBoxLayout(range);
    m_all = new QRadioButton(QStringLiteral("Alles"));
    m_selected = new QRadioButton(QString::fromUtf8("Nur gewählte Elemente"));
    m_all->setChecked(true);
    rh->addWidget(m_all);
    rh->addWidget(m_selected);
    body->addWidget(range);

    auto* kinds = new QGroupBox(QString::fromUtf8(" Auswahl der zu exsportierenden Daten "));
    auto* kv = new QVBoxLayout(kinds);
    m_patients = new QCheckBox(QStringLiteral("Patientendaten"));
    m_measurements = new QCheckBox(QStringLiteral("Messungsdaten/Kennwerte"));
    m_raw = new QCheckBox(QStringLiteral("Messwerte"));
    m_patients->setChecked(true);
    m_measurements->setChecked(true);
    kv->addWidget(m_patients);
    kv->addWidget(m_measurements);
    kv->addWidget(m_raw);
    body->addWidget(kinds);

    auto* place = new QGroupBox(QStringLiteral(" Speicherort "));
    auto* ph = new QHBoxLayout(place);
    m_folder = new QLineEdit;
    m_folder->setAccessibleName(QStringLiteral("Speicherort"));
    auto* browse = new QToolButton;
    browse->setAutoRaise(true);
    browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browse->setAccessibleName(QString::fromUtf8("Ordner wählen"));
    browse->setToolTip(QString::fromUtf8("Ordner wählen"));
    ph->addWidget(m_folder, 1);
    ph->addWidget(browse);
    body->addWidget(place);
    body->addStretch(1);
    v->addLayout(body, 1);
    v->addWidget(SunkenLine());

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"));
    auto* start = new QPushButton(QStringLiteral("Start"));
    start->setDefault(true);
    start->setAutoDefault(true);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(start);
    v->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(start, &QPushButton::clicked, this, &TExportDialog::accept);
    connect(browse, &QToolButton::clicked, this, &TExportDialog::ChooseFolder);
    FitDialog(this, QSize(385, 366));
}

TCsvExport::TOptions TExportDialog::Options() const
{
    TCsvExport::TOptions o;
    o.selectedOnly = m_selected->isChecked();
    o.patients = m_patients->isChecked();
    o.measurements = m_measurements->isChecked();
    o.rawCourse = m_raw->isChecked();
    o.folder = m_folder->text().toStdString();
    return o;
}

void TExportDialog::accept()
{
    if (m_folder->text().isEmpty()) {
        m_boxes.Error(kErrorCaption, kFolderMissing);
        return;
    }
    QDialog::accept();
}

void TExportDialog::ChooseFolder()
{
    // The picker opens without a preselected folder.
    QString path;
    if (m_chooser && m_chooser(this, path))
        m_folder->setText(path);
}

} // namespace ostiv
