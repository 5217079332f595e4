#include "workbench/windows/print_dialog.h"

#include "script/ruby_webbrowser.h"
#include "script/script_binding.h"
#include "script/ui/html_view.h"
#include "store/file_access.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "workbench/model/html_embed.h"
#include "workbench/model/plugin_host.h"
#include "workbench/windows/export_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace ostiv {

TPrintDialog::TPrintDialog(TPluginHost& plugins, IMessageBox& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_plugins(plugins), m_boxes(boxes)
{
    setObjectName(QStringLiteral("printDialog"));
    setFont(QFont(QStringLiteral("Tahoma")));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    QWidget* header = DialogHeader(
        QString::fromUtf8(TPrintSummary::kTitle),
        QString::fromUtf8("In diesem Dialog können Messngen oder einzelne Teilmessungen gedruckt "
                          "oder als HTML-Datei gespeichert werden."),
        QPixmap(), this);
    m_title = header->findChild<QLabel*>(QStringLiteral("headerTitle"));
    m_picture = header->findChild<QLabel*>(QStringLiteral("headerPicture"));
    v->addWidget(header);
    v->addWidget(SunkenLine());

    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    auto* range = new QGroupBox(QStringLiteral(" Bereich "));
    auto* rh = new QHBoxLayout(range);
    m_whole = new QRadioButton(QStringLiteral("Gesamte Messung"));
    m_current = new QRadioButton(QStringLiteral("Aktuelle Teilmessung"));
    m_whole->setChecked(true);
    rh->addWidget(m_whole);
    rh->addWidget(m_current);
    body->addWidget(range);
    auto* content = new QGroupBox(QStringLiteral(" Zu druckende Informationen "));
    auto* grid = new QGridLayout(content);
    const char* names[] = {"Patientendaten",       "Visualisierung", "Diagramm", "Kennwerte", "FFT",
                           "Spezifische Kennwerte"};
    for (int i = 0; i < 6; ++i) {
        m_flags[static_cast<size_t>(i)] = new QCheckBox(QString::fromUtf8(names[i]));
        m_flags[static_cast<size_t>(i)]->setChecked(true);
        grid->addWidget(m_flags[static_cast<size_t>(i)], i % 3, i / 3);
    }
    // Whether the standard measures of the summaries are filtered; kept in the settings.
    m_lowpass = new QCheckBox(QString::fromStdString(TPrintSummary::LowpassCaption()));
    m_lowpass->setObjectName(QStringLiteral("lowpass"));
    m_lowpass->setChecked(TPrintSummary::LowpassOn());
    grid->addWidget(m_lowpass, 3, 0, 1, 2);
    body->addWidget(content);
    v->addLayout(body, 1);
    v->addWidget(SunkenLine());

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("&Abbrechen"));
    cancel->setAutoDefault(false);
    m_default = new QPushButton;
    m_default->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_default);
    v->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_default, &QPushButton::clicked, this, &TPrintDialog::Confirm);

    // The pane is never shown; the plug-ins load the summary into it.
    m_pane = new THtmlView(this);
    m_pane->setAccessibleName(QStringLiteral("Druckvorschau"));
    m_pane->hide();
    if (m_plugins.Started()) {
        try {
            m_binding = std::make_unique<TScriptBinding>(
                CreateWebBrowser("print_summary_browser", *m_pane));
        } catch (const std::exception& e) {
            TLogger().LogError(e.what());
            m_boxes.Error(kErrorCaption, e.what());
        }
    }
    // A saved page carries its pictures inside: the plug-ins' pictures are temporary files that
    // the next summary overwrites.
    connect(m_pane, &THtmlView::saved, this, [this](bool ok, const QString& path) {
        if (ok)
            EmbedPictures(path);
    });
    SetMode(TPrintSummary::Mode::Save);
    FitDialog(this, QSize(401, 252));
}

void TPrintDialog::EmbedPictures(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return; // the save itself reported its failure
    const QString html = QString::fromUtf8(in.readAll());
    in.close();
    const QString base = QFileInfo(m_pane->url().toLocalFile()).absolutePath();
    QStringList missing;
    const QString embedded = EmbedLocalPictures(html, base, &missing);
    for (const QString& m : missing)
        TLogger().LogWarning("HTML speichern: Das Bild " + m.toStdString() + " fehlt.");
    if (embedded == html)
        return;
    // Replaced by a rename, so that a link placed under the name in a shared folder is not
    // written through; the rights follow the folder.
    const QByteArray bytes = embedded.toUtf8();
    try {
        WriteFileReplacing(path.toStdString(), std::string_view(bytes.constData(), bytes.size()));
    } catch (const TOstivError& e) {
        m_boxes.Error(kErrorCaption, e.what());
    }
}

TPrintDialog::~TPrintDialog()
{
    // The script object lets go of the pane before the pane goes.
    m_binding.reset();
}

void TPrintDialog::Attach(TEvaluationModel* model, std::function<void(int)> selectNode)
{
    m_model = model;
    m_selectNode = std::move(selectNode);
}

void TPrintDialog::SetMode(TPrintSummary::Mode mode)
{
    m_mode = mode;
    m_pane->hide();
    const QString caption = QString::fromStdString(TPrintSummary::Caption(mode));
    setWindowTitle(caption);
    m_title->setText(caption);
    m_default->setText(QString::fromStdString(TPrintSummary::ButtonText(mode)));
    m_picture->setPixmap(style()
                             ->standardIcon(mode == TPrintSummary::Mode::Save
                                                ? QStyle::SP_DialogSaveButton
                                                : QStyle::SP_FileDialogDetailedView)
                             .pixmap(48, 48));
    m_lowpass->setText(QString::fromStdString(TPrintSummary::LowpassCaption()));
    m_lowpass->setChecked(TPrintSummary::LowpassOn());
    if (m_model != nullptr) {
        if (TPrintSummary::InitialRange(*m_model) == TPrintSummary::Range::CurrentMeasurement)
            m_current->setChecked(true);
        else
            m_whole->setChecked(true);
    }
}

int TPrintDialog::Run(TPrintSummary::Mode mode)
{
    SetMode(mode);
    return exec();
}

TPrintSummary::TFlags TPrintDialog::Flags() const
{
    TPrintSummary::TFlags flags{};
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = m_flags[i]->isChecked();
    return flags;
}

TPrintSummary::Range TPrintDialog::Range() const
{
    return m_current->isChecked() ? TPrintSummary::Range::CurrentMeasurement
                                  : TPrintSummary::Range::WholeRun;
}

void TPrintDialog::Confirm()
{
    if (m_model == nullptr)
        return;
    TPrintSummary::SetLowpass(m_lowpass->isChecked());
    try {
        if (!TPrintSummary::Prepare(*m_model, m_plugins, Range(), Flags(), m_boxes, m_selectNode)) {
            reject();
            return;
        }
    } catch (const std::exception& e) {
        // A plug-in error ends the command before anything is printed; the dialog stays open.
        TLogger().LogError(e.what());
        m_boxes.Error(kErrorCaption, e.what());
        return;
    }
    // The plug-ins have only started loading their page; it must be complete before it goes to
    // the printer or the file. A page that never finishes is reported as busy below.
    m_pane->update();
    QCoreApplication::processEvents();
    QDeadlineTimer deadline(m_loadLimitMs);
    while (m_pane->Busy() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    if (m_mode == TPrintSummary::Mode::Save)
        m_pane->SaveAs(); // shows its own busy and dialog failure messages
    else
        m_pane->Print();
    accept();
}

} // namespace ostiv
