#pragma once

#include <string>

namespace ostiv {

// One HTML pane of a window, as the script class WebBrowser and the windows use it. The windows'
// web views implement it; navigation is asynchronous. UI thread only.
class IHtmlPane
{
public:
    virtual ~IHtmlPane() = default;
    virtual void Navigate(const std::string& url) = 0;
    // True while a page is still loading.
    virtual bool Busy() const = 0;
    virtual std::string Title() const = 0;
    virtual void Print() = 0;
    // Asks for a file name and saves the page there.
    virtual void SaveAs() = 0;
};

} // namespace ostiv
