#include "script/ruby_host.h"

#include "script/hook_watch.h"
#include "script/process_guard.h"
#include "script/ruby_binding.h"
#include "script/temp_folder.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

namespace ostiv {

namespace {

constexpr const char* kUnknownError = "Unbekannter Fehler in einer Programmfunktion.";

bool g_started = false;
pthread_t g_rubyThread; // the only thread that may touch Ruby
VALUE g_topSelf = Qnil;
// The tag with which program errors are thrown through Ruby frames. Ruby's throw is no
// exception: no rescue clause sees it, ensure clauses still run. The tag is a plain object that
// no script can name, so no script catch block can stop it either.
VALUE g_programErrorTag = Qnil;
VALUE g_evalFile = Qnil; // the file name errors report, "eval"
ID g_idEval;

// The thrown value: a program error on its way through Ruby frames back to RubyEval.
const rb_data_type_t kErrorBoxType = BoxType<std::exception_ptr>("ostiv/program_error");

// The top of the main thread's stack. The collector scans from here, so values held in C++
// locals stay alive whatever the depth at which RubyStart is called.
void* MainStackTop()
{
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    if (base == nullptr)
        return nullptr;
    // A few words below the very top, which holds the process's arguments and environment.
    return static_cast<char*>(base) + size - 64 * sizeof(void*);
}

// Kernel#eval rather than rb_eval_string: the latter hands the text to the parser as binary, and
// German texts in scripts' strings must stay UTF-8.
VALUE EvalBody(VALUE source)
{
    return rb_funcall(g_topSelf, g_idEval, 4, source, Qnil, g_evalFile, INT2FIX(1));
}

// One evaluation inside the catch of program errors. Plain data: it lives in the frame of
// RubyEval, which Ruby leaves only by returning from rb_protect.
struct TEvalCall
{
    VALUE source;
    VALUE result;
    bool finished;
};

// The fibers in which a RubyEval waits for program errors, innermost last. Catch tags belong to
// one fiber; a program error raised in a fiber (or a script's thread) that no RubyEval waits in
// travels as an ordinary Ruby exception instead.
std::vector<VALUE> g_catchingFibers;

bool InsideCatch()
{
    if (!pthread_equal(pthread_self(), g_rubyThread) || g_catchingFibers.empty())
        return false;
    const VALUE fiber = rb_fiber_current();
    for (const VALUE f : g_catchingFibers)
        if (f == fiber)
            return true;
    return false;
}

VALUE EvalInCatch(VALUE, VALUE data, int, const VALUE*, VALUE)
{
    auto* call = reinterpret_cast<TEvalCall*>(data);
    call->result = EvalBody(call->source);
    call->finished = true;
    return call->result;
}

VALUE CatchProgramErrors(VALUE data)
{
    return rb_catch_obj(g_programErrorTag, EvalInCatch, data);
}

VALUE AsStringBody(VALUE v)
{
    return rb_obj_as_string(v);
}

VALUE MessageBoxFunction(VALUE, VALUE text, VALUE caption, VALUE type)
{
    return RubyGuard([&] {
        const std::string t = ArgText(text);
        const std::string c = ArgText(caption);
        const std::string kind = NIL_P(type) ? std::string("info") : ArgText(type);
        if (kind == "error")
            MessageBoxes().Error(c, t);
        else
            MessageBoxes().Information(c, t);
        return Qnil;
    });
}

} // namespace

// --- Binding helpers ---------------------------------------------------------------------------

VALUE Protect(VALUE (*fn)(VALUE), VALUE arg)
{
    int state = 0;
    const VALUE result = rb_protect(fn, arg, &state);
    if (state != 0)
        throw TRubyJump{state};
    return result;
}

namespace {
struct TIvarSet
{
    VALUE object;
    ID name;
    VALUE value;
};

VALUE IvarSetBody(VALUE p)
{
    const auto* a = reinterpret_cast<const TIvarSet*>(p);
    return rb_ivar_set(a->object, a->name, a->value);
}
} // namespace

void SetIvar(VALUE object, ID name, VALUE value)
{
    TIvarSet set{object, name, value};
    Protect(IvarSetBody, reinterpret_cast<VALUE>(&set));
}

namespace {
VALUE NumToDblBody(VALUE v)
{
    return rb_float_new(rb_num2dbl(v));
}
VALUE NumToIntBody(VALUE v)
{
    return INT2FIX(NUM2INT(v));
}
VALUE StringValueBody(VALUE v)
{
    return rb_string_value(&v);
}
} // namespace

double ArgDouble(VALUE v)
{
    if (RB_FLOAT_TYPE_P(v))
        return RFLOAT_VALUE(v);
    if (FIXNUM_P(v))
        return static_cast<double>(FIX2LONG(v));
    return RFLOAT_VALUE(Protect(NumToDblBody, v));
}

int32_t ArgInt(VALUE v)
{
    if (FIXNUM_P(v)) {
        const long n = FIX2LONG(v);
        if (n >= INT32_MIN && n <= INT32_MAX)
            return static_cast<int32_t>(n);
    }
    return static_cast<int32_t>(FIX2LONG(Protect(NumToIntBody, v)));
}

VALUE ArgString(VALUE v)
{
    return RB_TYPE_P(v, T_STRING) ? v : Protect(StringValueBody, v);
}

std::string ArgText(VALUE v)
{
    const VALUE s = ArgString(v);
    return std::string(RSTRING_PTR(s), static_cast<size_t>(RSTRING_LEN(s)));
}

std::string TakeRubyErrorMessage()
{
    const VALUE error = rb_errinfo();
    rb_set_errinfo(Qnil);
    int state = 0;
    const VALUE s = rb_protect(AsStringBody, error, &state);
    if (state != 0 || !RB_TYPE_P(s, T_STRING)) {
        rb_set_errinfo(Qnil);
        return {};
    }
    return std::string(RSTRING_PTR(s), static_cast<size_t>(RSTRING_LEN(s)));
}

VALUE TextValue(std::string_view text)
{
    return rb_utf8_str_new(text.data(), static_cast<long>(text.size()));
}

namespace detail {

TGuardOutcome Caught(std::exception_ptr error)
{
    return {Qnil, new std::exception_ptr(std::move(error)), 0};
}

namespace {

// Takes ownership of the box. A refusal meant for the script becomes its Ruby exception; returns
// Qnil for a program error. Returns normally so that its C++ locals are gone before Raise leaves
// by longjmp.
VALUE ScriptException(std::exception_ptr* box)
{
    VALUE scriptClass = Qnil;
    std::string message;
    try {
        std::rethrow_exception(*box);
    } catch (const TScriptError& e) {
        scriptClass = e.RubyClass();
        message = e.what();
    } catch (...) {
        return Qnil;
    }
    delete box;
    return rb_exc_new(scriptClass, message.data(), static_cast<long>(message.size()));
}

} // namespace

void Raise(const TGuardOutcome& outcome)
{
    if (outcome.state != 0)
        rb_jump_tag(outcome.state);
    const VALUE exception = ScriptException(outcome.error);
    if (!NIL_P(exception))
        rb_exc_raise(exception);
    RaiseProgramError(outcome.error);
}

} // namespace detail

namespace {

// Returns before the throw, so that no C++ object of its own is skipped by the longjmp.
[[gnu::noinline]] std::exception_ptr* BoxMessage(const char* message)
{
    return new std::exception_ptr(std::make_exception_ptr(TOstivError(message)));
}

// A RuntimeError with the error's message; takes ownership of the box.
[[gnu::noinline]] VALUE PlainException(std::exception_ptr* box)
{
    std::string message = kUnknownError;
    try {
        std::rethrow_exception(*box);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    delete box;
    return rb_exc_new(rb_eRuntimeError, message.data(), static_cast<long>(message.size()));
}

} // namespace

void RaiseProgramError(std::exception_ptr* error)
{
    if (error == nullptr || !*error) {
        delete error;
        error = BoxMessage(kUnknownError);
    }
    if (!InsideCatch())
        rb_exc_raise(PlainException(error));
    rb_throw_obj(g_programErrorTag, TypedData_Wrap_Struct(rb_cObject, &kErrorBoxType, error));
}

void RaiseProgramError(const char* message)
{
    RaiseProgramError(BoxMessage(message));
}

// --- Host --------------------------------------------------------------------------------------

TRubyRoot::TRubyRoot(VALUE value) : m_value(value)
{
    rb_gc_register_address(&m_value);
}

TRubyRoot::~TRubyRoot()
{
    rb_gc_unregister_address(&m_value);
}

bool RubyStarted()
{
    return g_started;
}

void RubyStart(const std::string& programName)
{
    if (g_started)
        return;
    if (void* top = MainStackTop())
        ruby_init_stack(static_cast<VALUE*>(top));
    ruby_init();
    // ruby_options loads the built-in library (kernel.rb and the encodings); "-e ''" gives it an
    // empty main program, which is never run.
    // The program's name stands where the interpreter expects its own command's name.
    static std::string arg0 = programName;
    static char arg1[] = "--disable-gems";
    static char arg2[] = "-e";
    static char arg3[] = "";
    static char* argv[] = {arg0.data(), arg1, arg2, arg3, nullptr};
    ruby_options(4, argv);
    ruby_script("embedded");
    // Ruby takes these over and would only act on them inside the next evaluation; the programs
    // must still end on Ctrl+C, a plain kill and a closed terminal.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);
    g_rubyThread = pthread_self();

    g_idEval = rb_intern("eval");
    g_evalFile = rb_obj_freeze(rb_str_new_cstr("eval"));
    rb_gc_register_mark_object(g_evalFile);
    int state = 0;
    g_topSelf = rb_eval_string_protect("self", &state);
    g_programErrorTag = rb_obj_alloc(rb_cObject);
    rb_gc_register_mark_object(g_programErrorTag);
    rb_define_global_function("message_box", MessageBoxFunction, 3);
    g_started = true;
    // Before any script runs: what would end or duplicate the process, and the trap of the
    // signal with which the time limit interrupts a script, are no script's to use.
    GuardProcessCalls();
    ReserveHookWatchSignal();
    // Before any script runs: scripts find the temporary folder in ENV["TMP"].
    EnsureTempFolder();

    // "." lets scripts require files of the working directory by bare name; the program's own
    // folder holds the sound extension sonette.so.
    RubyEval("$:.push(\".\")");
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        RubyEval("$:.push(" + RubyStringLiteral(exe.parent_path().string()) + ")");
}

VALUE RubyEval(std::string_view text)
{
    if (!g_started)
        throw TOstivError("Der Ruby-Interpreter ist nicht gestartet.");
    // Ruby aborts the whole process when another thread calls it; refuse instead.
    if (!pthread_equal(pthread_self(), g_rubyThread))
        throw TOstivError("Ruby-Auswertung außerhalb des Programm-Threads ist nicht erlaubt.");
    TEvalCall call{TextValue(text), Qnil, false};
    int state = 0;
    const VALUE fiber = rb_fiber_current();
    g_catchingFibers.push_back(fiber);
    const VALUE caught = rb_protect(CatchProgramErrors, reinterpret_cast<VALUE>(&call), &state);
    // Fibers may leave evaluations in any order: remove this one's own entry.
    g_catchingFibers.erase(
        std::find(g_catchingFibers.rbegin(), g_catchingFibers.rend(), fiber).base() - 1);
    if (state != 0)
        throw TOstivError(RubyErrorText(state));
    if (call.finished)
        return call.result;
    // The catch ended early: a program error was thrown to it. Take the error out of its box
    // at once, so that the C++ exception does not wait for the collector.
    std::exception_ptr error;
    if (IsHandle(caught, kErrorBoxType)) {
        if (auto* box = static_cast<std::exception_ptr*>(DATA_PTR(caught)))
            error = std::exchange(*box, nullptr);
    }
    if (!error)
        throw TOstivError(kUnknownError);
    std::rethrow_exception(error);
}

std::string RubyErrorText(int status)
{
    if (status == 0)
        return {};
    // The inspected exception is not echoed to standard output: nobody reads it there, a hook
    // failing every 50 ms would flood it, and a full pipe would block the program.
    const VALUE error = rb_errinfo();
    rb_set_errinfo(Qnil);
    int state = 0;
    std::string text;
    const VALUE s = rb_protect(AsStringBody, error, &state);
    if (state == 0 && RB_TYPE_P(s, T_STRING))
        text.assign(RSTRING_PTR(s), static_cast<size_t>(RSTRING_LEN(s)));
    rb_set_errinfo(Qnil);
    return "Fehler " + std::to_string(status) + ": " + text;
}

VALUE RubyRequire(const std::string& path)
{
    return RubyEval("require " + RubyStringLiteral(path));
}

std::string RubyStringLiteral(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
        case '\\':
        case '#':
            out.push_back('\\');
            out.push_back(ch);
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out.push_back(ch);
            } else {
                out += "\\x";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            }
        }
    }
    out.push_back('"');
    return out;
}

bool IsRubyIdentifier(std::string_view name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (digit && i > 0)))
            return false;
    }
    return true;
}

bool IsRubyConstantPath(std::string_view name)
{
    size_t start = 0;
    while (true) {
        const size_t end = name.find("::", start);
        const std::string_view part = name.substr(start, end - start);
        if (!IsRubyIdentifier(part) || part[0] < 'A' || part[0] > 'Z')
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 2;
    }
}

} // namespace ostiv
