#pragma once

#include <functional>
#include <utility>

namespace ostiv {

// Held by the owner of a program object that a script class acts on (a window's sample list,
// bitmap or HTML pane). When it goes, the class lets go of the object, and scripts that still
// call its methods get a script error instead of touching freed memory. A newer binding of the
// same class is not affected by the end of an older one. Move-only.
class TScriptBinding
{
public:
    TScriptBinding() = default;
    explicit TScriptBinding(std::function<void()> release) : m_release(std::move(release)) {}
    ~TScriptBinding() { Release(); }
    TScriptBinding(TScriptBinding&& other) noexcept : m_release(std::exchange(other.m_release, {}))
    {
    }
    TScriptBinding& operator=(TScriptBinding&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_release = std::exchange(other.m_release, {});
        }
        return *this;
    }
    TScriptBinding(const TScriptBinding&) = delete;
    TScriptBinding& operator=(const TScriptBinding&) = delete;

    bool Bound() const { return static_cast<bool>(m_release); }
    void Release()
    {
        if (auto release = std::exchange(m_release, {}))
            release();
    }

private:
    std::function<void()> m_release;
};

} // namespace ostiv
