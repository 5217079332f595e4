#include "script/ruby_webbrowser.h"

#include "script/control_script.h"
#include "script/html_pane.h"
#include "script/ruby_binding.h"
#include "script/temp_folder.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"

#include <QString>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace ostiv {

namespace {

// Shared by the window's binding and the Ruby object; the binding clears the pointer when the
// pane goes, so a script that kept the object can no longer reach it.
struct TPaneSlot
{
    IHtmlPane* pane = nullptr;
};
using TPaneRef = std::shared_ptr<TPaneSlot>;

const rb_data_type_t kPaneType = BoxType<TPaneRef>("ostiv/html_pane");

std::unique_ptr<TLogger> g_log;
ID g_idBrowser;

constexpr const char* kNoPane = "Das WebBrowser-Objekt ist mit keinem Anzeigebereich verbunden.";

IHtmlPane& PaneOf(VALUE self)
{
    const VALUE handle = rb_ivar_get(self, g_idBrowser);
    if (IsHandle(handle, kPaneType)) {
        const auto* ref = static_cast<const TPaneRef*>(DATA_PTR(handle));
        if (ref != nullptr && *ref && (*ref)->pane != nullptr)
            return *(*ref)->pane;
    }
    throw TOstivError(kNoPane);
}

std::string FileUrl(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

// Writes html and a line break to the file, replacing an older one. Refuses to follow a link
// that someone else may have placed under the predictable name in a shared folder.
void WriteHtmlFile(const std::string& file, const std::string& html)
{
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        throw TOstivError("Die Datei \"" + file +
                          "\" kann nicht gelöscht werden: " + std::strerror(errno));
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw TOstivError("Die Datei \"" + file +
                          "\" kann nicht erstellt werden: " + std::strerror(errno));
    const std::string bytes = html + "\r\n";
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw TOstivError("Die Datei \"" + file +
                          "\" kann nicht geschrieben werden: " + std::strerror(error));
}

// Runs one method body; a failure is logged as "<method>: \"<message>" and shown, never raised.
template <typename Body> void Reported(const char* method, Body&& body)
{
    std::string failure;
    bool failed = false;
    try {
        body();
    } catch (const TRubyJump&) {
        failed = true;
        failure = TakeRubyErrorMessage();
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
    }
    if (failed) {
        g_log->LogError(std::string(method) + ": \"" + failure);
        MessageBoxes().Error(kErrorCaption, failure);
    }
}

VALUE Go(VALUE self, VALUE url)
{
    return RubyGuard([&] {
        Reported("go", [&] {
            const std::string u = ArgText(url);
            g_log->LogString("WebBrowser.go(\"" + u + "\")");
            PaneOf(self).Navigate(u);
        });
        return self;
    });
}

VALUE LoadHtmlString(VALUE self, VALUE html)
{
    return RubyGuard([&] {
        Reported("load_html_string", [&] {
            g_log->LogString("WebBrowser.load_html_string");
            const std::string file = WebBrowserHtmlFile(NUM2LONG(rb_obj_id(self)));
            IHtmlPane& pane = PaneOf(self);
            const std::string text = ArgText(html);
            std::string writeFailure;
            try {
                WriteHtmlFile(file, text);
            } catch (const std::exception& e) {
                writeFailure = e.what();
            }
            // A file left there by an earlier write, or put there by someone else, is never
            // shown: the pane keeps its page.
            if (!writeFailure.empty())
                MessageBoxes().Error(kErrorCaption, writeFailure);
            else
                pane.Navigate(FileUrl(file));
        });
        return self;
    });
}

} // namespace

std::string TempDirectory()
{
    return EnsureTempFolder();
}

std::string WebBrowserHtmlFile(long objectId)
{
    std::string dir = TempDirectory();
    if (dir.empty())
        throw TOstivError("Es gibt keinen Ordner für temporäre Dateien (TMP).");
    if (dir.front() != '/')
        dir = CurrentDirectory() + "/" + dir;
    if (dir.back() != '/')
        dir.push_back('/');
    return dir + "ostiv_auswertung" + std::to_string(objectId) + ".html";
}

void DefineWebBrowserClass()
{
    g_log = std::make_unique<TLogger>();
    g_log->LogString("DefineWebBrowserClass");
    g_idBrowser = rb_intern("@browser");
    const VALUE c = rb_define_class("WebBrowser", rb_cObject);
    rb_define_method(c, "go", Go, 1);
    rb_define_method(c, "load_html_string", LoadHtmlString, 1);
}

TScriptBinding CreateWebBrowser(const std::string& name, IHtmlPane& pane)
{
    std::string failure;
    try {
        if (!g_log)
            throw TOstivError("Die Klasse WebBrowser ist nicht definiert.");
        g_log->LogString("WebBrowser.CreateWebBrowser(\"" + name + "\")");
        if (!IsRubyIdentifier(name))
            throw TOstivError("Ungültiger Name für ein Browserfenster: " + name);
        const std::string global = "$" + name;
        RubyEval(global + " = WebBrowser.new");
        const VALUE object = rb_gv_get(global.c_str());
        auto slot = std::make_shared<TPaneSlot>(TPaneSlot{&pane});
        const VALUE handle = TypedData_Wrap_Struct(rb_cObject, &kPaneType, new TPaneRef(slot));
        // Protected: a script may have made WebBrowser.new return something frozen.
        try {
            SetIvar(object, g_idBrowser, handle);
        } catch (const TRubyJump&) {
            throw TOstivError(TakeRubyErrorMessage());
        }
        return TScriptBinding([slot] { slot->pane = nullptr; });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (g_log)
        g_log->LogError("CreateWebBrowser: \"" + failure);
    MessageBoxes().Error(kErrorCaption, failure);
    return {};
}

} // namespace ostiv
