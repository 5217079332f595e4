#pragma once

#include "script/script_binding.h"

#include <string>

namespace ostiv {

class IHtmlPane;

// The script class WebBrowser with the instance methods go(url) and load_html_string(html).
// Neither ever ends a script's evaluation: failures are logged and shown, and the method
// returns self.
void DefineWebBrowserClass();

// Puts a new WebBrowser bound to the pane into the global $<name>. The pane stays bound while
// the returned binding lives; afterwards the object answers like one without a pane. A failure
// is logged and shown, and the binding is empty.
[[nodiscard]] TScriptBinding CreateWebBrowser(const std::string& name, IHtmlPane& pane);

// The folder for temporary files: TMP, else this process's own (EnsureTempFolder).
std::string TempDirectory();
// The file load_html_string writes for the object whose object_id is given; throws when there
// is no temporary folder.
std::string WebBrowserHtmlFile(long objectId);

} // namespace ostiv
