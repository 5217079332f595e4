#include "script/ruby_logger.h"

#include "script/ruby_binding.h"
#include "store/logger.h"

#include <memory>

namespace ostiv {

namespace {

std::unique_ptr<TLogger> g_log;

VALUE Write(TLogger::Level level, VALUE text)
{
    return RubyGuard([&] {
        const VALUE s = ArgString(text);
        g_log->Send(level, ArgText(s));
        return s;
    });
}

VALUE LogString(VALUE, VALUE text)
{
    return Write(TLogger::Level::Information, text);
}
VALUE LogWarning(VALUE, VALUE text)
{
    return Write(TLogger::Level::Warning, text);
}
VALUE LogError(VALUE, VALUE text)
{
    return Write(TLogger::Level::Error, text);
}

} // namespace

void DefineRubyLoggerClass()
{
    g_log = std::make_unique<TLogger>();
    g_log->LogString("DefineRubyLoggerClass");
    const VALUE c = rb_define_class("Logger", rb_cObject);
    rb_define_singleton_method(c, "log_string", LogString, 1);
    rb_define_singleton_method(c, "log_warning", LogWarning, 1);
    rb_define_singleton_method(c, "log_error", LogError, 1);
}

} // namespace ostiv
