#include "tools/platform_sim/platform_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace ostiv::sim {

namespace {

constexpr char kCr = '\r';

int IntervalForCode(char code)
{
    switch (code) {
    case '1':
        return 100;
    case '2':
        return 80;
    case '3':
        return 70;
    case '4':
        return 60;
    case '5':
        return 50;
    case '6':
        return 40;
    case '7':
        return 30;
    case '8':
        return 25;
    case '9':
        return 20;
    case 'A':
    case 'a':
        return 10;
    case 'B':
    case 'b':
        return 5;
    case 'C':
    case 'c':
        return 2;
    case 'D':
    case 'd':
        return 1;
    default:
        return 0;
    }
}

void AppendHex(std::string& out, unsigned value, int digits)
{
    static const char* kDigits = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(kDigits[(value >> (4 * i)) & 0xF]);
}

} // namespace

std::vector<CopPoint> LoadCourse(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("Die Datei " + path + " kann nicht gelesen werden.");
    std::vector<CopPoint> course;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        CopPoint p;
        char s1 = 0, s2 = 0;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        if (!(fields >> p.tMs >> s1 >> p.xMm >> s2 >> p.yMm) || s1 != ';' || s2 != ';') {
            if (course.empty() && lineNo <= 2)
                continue; // a header line
            throw std::runtime_error("Zeile " + std::to_string(lineNo) + " in " + path +
                                     " ist keine Zeile t_ms;x_mm;y_mm.");
        }
        if (!course.empty() && p.tMs <= course.back().tMs)
            throw std::runtime_error("Zeile " + std::to_string(lineNo) + " in " + path +
                                     ": die Zeit muss steigen.");
        course.push_back(p);
    }
    if (course.size() < 2)
        throw std::runtime_error("Die Datei " + path + " enthält keinen Verlauf.");
    return course;
}

TPlatformSimulator::TPlatformSimulator(SimOptions options)
    : m_opt(std::move(options)), m_rng(m_opt.seed)
{
}

std::array<uint8_t, 64> TPlatformSimulator::EepromImage() const
{
    std::array<uint8_t, 64> e{};
    for (size_t i = 0; i < e.size(); ++i)
        e[i] = static_cast<uint8_t>(0x11 * (i % 16)); // recognisable filler
    e[14] = static_cast<uint8_t>(m_opt.deviceType);
    e[18] = static_cast<uint8_t>(m_opt.serialNumber >> 24);
    e[19] = static_cast<uint8_t>(m_opt.serialNumber >> 16);
    e[20] = static_cast<uint8_t>(m_opt.serialNumber >> 8);
    e[21] = static_cast<uint8_t>(m_opt.serialNumber);
    for (int k = 0; k < 4; ++k) {
        const int offset = m_opt.channelOffsets[k] & 0x3FFF;
        e[40 + 2 * k] = static_cast<uint8_t>((k << 6) | (offset >> 8));
        e[41 + 2 * k] = static_cast<uint8_t>(offset & 0xFF);
    }
    return e;
}

std::string TPlatformSimulator::Receive(std::string_view bytes, int baud, int64_t nowMs)
{
    std::string reply;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u & 0x80)
            m_pending.clear(); // every command starts with a byte above 0x7F
        if (m_pending.size() < 16)
            m_pending.push_back(c);
        if (c == kCr) {
            const bool heard = !m_opt.silent && (!m_opt.only115200 || baud == 115200);
            if (heard)
                Command(m_pending, nowMs, reply);
            m_pending.clear();
        }
    }
    return reply;
}

void TPlatformSimulator::Command(const std::string& cmd, int64_t nowMs, std::string& reply)
{
    const auto head = static_cast<unsigned char>(cmd[0]);
    if (head == 0x80 && cmd.size() == 4) {
        m_intervalMs = IntervalForCode(cmd[1]);
        if (m_intervalMs > 0) {
            m_streamStart = nowMs;
            if (m_firstStreamStart < 0)
                m_firstStreamStart = nowMs;
            m_nextFrame = 0;
        } else {
            m_streamStart = -1;
        }
        reply += "\x80\r";
    } else if (head == 0xE0 && cmd.size() == 2) {
        if (m_intervalMs > 0)
            return; // a streaming platform does not answer EEPROM requests
        reply.push_back('\xE0');
        std::string id = m_opt.id;
        id.resize(4, ' ');
        reply += id;
        for (const uint8_t b : EepromImage())
            AppendHex(reply, b, 2);
        reply.push_back(kCr);
    }
    // 0x90 (trigger) has no answer; anything else is ignored like the real platform does.
}

std::string TPlatformSimulator::KeyMessage(int key)
{
    static const uint8_t kKeyBits[] = {0x00, 0x20, 0x10, 0x08, 0x04};
    const uint8_t bits = key >= 1 && key <= 4 ? kKeyBits[key] : 0;
    std::string msg;
    msg.push_back('\xA0');
    msg.push_back(static_cast<char>(0x40 | bits));
    msg.push_back('\x40');
    msg.push_back(kCr);
    return msg;
}

CopPoint LeanOffset(const Lean& lean, int64_t tMs)
{
    const int64_t t = tMs - lean.startMs;
    const int64_t back = lean.moveMs + lean.holdMs;
    double share = 0; // of the excursion
    if (t <= 0 || t >= back + lean.returnMs)
        share = 0;
    else if (t < lean.moveMs)
        share = double(t) / double(lean.moveMs);
    else if (t <= back)
        share = 1;
    else
        share = 1 - double(t - back) / double(lean.returnMs);
    const double a = lean.directionDeg * std::numbers::pi / 180;
    return {tMs, share * lean.excursionMm * std::sin(a), share * lean.excursionMm * std::cos(a)};
}

Lean ParseLean(const std::string& text)
{
    std::vector<double> v;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        size_t used = 0;
        double d = 0;
        try {
            d = std::stod(part, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != part.size() || !std::isfinite(d))
            throw std::runtime_error("Neigung \"" + text + "\": \"" + part + "\" ist keine Zahl.");
        v.push_back(d);
    }
    // getline drops an empty last part: "45,50," names a missing value.
    if (v.size() < 2 || v.size() > 6 || text.back() == ',')
        throw std::runtime_error("Neigung \"" + text +
                                 "\": erwartet RICHTUNG,WEITE[,BEGINN[,HIN[,HALTEN[,ZURUECK]]]].");
    Lean lean;
    lean.directionDeg = v[0];
    lean.excursionMm = v[1];
    if (v.size() > 2)
        lean.startMs = static_cast<int64_t>(v[2]);
    if (v.size() > 3)
        lean.moveMs = static_cast<int64_t>(v[3]);
    if (v.size() > 4)
        lean.holdMs = static_cast<int64_t>(v[4]);
    if (v.size() > 5)
        lean.returnMs = static_cast<int64_t>(v[5]);
    if (lean.excursionMm < 0 || lean.startMs < 0 || lean.moveMs <= 0 || lean.holdMs < 0 ||
        lean.returnMs <= 0)
        throw std::runtime_error("Neigung \"" + text +
                                 "\": Weite und Zeiten dürfen nicht negativ sein, Hin- und "
                                 "Rückweg brauchen Zeit.");
    return lean;
}

std::vector<Lean> EightLeans(double excursionMm, int64_t firstMs, int64_t periodMs, int64_t moveMs,
                             int64_t holdMs, int64_t returnMs)
{
    std::vector<Lean> out;
    for (int i = 0; i < 8; ++i)
        out.push_back({45.0 * i, excursionMm, firstMs + i * periodMs, moveMs, holdMs, returnMs});
    return out;
}

void TPlatformSimulator::SetPersonOnBoard(bool on, int64_t nowMs)
{
    if (on && m_override != 1)
        m_onSince = nowMs;
    m_override = on ? 1 : 0;
}

void TPlatformSimulator::Reset()
{
    m_pending.clear();
    m_intervalMs = 0;
    m_streamStart = -1;
}

bool TPlatformSimulator::PersonOnBoard(int64_t nowMs) const
{
    if (m_override >= 0)
        return m_override == 1;
    return m_firstStreamStart >= 0 && nowMs - m_firstStreamStart >= m_opt.emptyMs;
}

std::array<int, 4> TPlatformSimulator::CountsFor(double xMm, double yMm, bool onBoard) const
{
    std::array<int, 4> counts = m_opt.zeroCounts;
    if (!onBoard)
        return counts;
    const double total = m_opt.weightKg * kCountsPerKg;
    const double x = std::clamp(xMm / kHalfWidthMm, -1.0, 1.0);
    const double y = std::clamp(yMm / kHalfWidthMm, -1.0, 1.0);
    // Bilinear split: the loads' moments reproduce (x, y) exactly.
    const double load[4] = {total / 4 * (1 - x) * (1 + y), total / 4 * (1 + x) * (1 + y),
                            total / 4 * (1 - x) * (1 - y), total / 4 * (1 + x) * (1 - y)};
    for (int i = 0; i < 4; ++i)
        counts[i] = static_cast<int>(std::lround(m_opt.zeroCounts[i] - load[i]));
    return counts;
}

CopPoint TPlatformSimulator::CopAt(int64_t personMs)
{
    if (!m_opt.course.empty()) {
        const auto& c = m_opt.course;
        const int64_t span = c.back().tMs - c.front().tMs;
        int64_t t = c.front().tMs + personMs;
        if (m_opt.loop && span > 0)
            t = c.front().tMs + personMs % (span + 10);
        if (t >= c.back().tMs)
            return {personMs, c.back().xMm, c.back().yMm};
        const auto it = std::upper_bound(c.begin(), c.end(), t,
                                         [](int64_t v, const CopPoint& p) { return v < p.tMs; });
        const CopPoint& b = *it;
        const CopPoint& a = *(it - 1);
        const double f = double(t - a.tMs) / double(b.tMs - a.tMs);
        return {personMs, a.xMm + f * (b.xMm - a.xMm), a.yMm + f * (b.yMm - a.yMm)};
    }
    // Quiet standing: each axis a damped oscillator (about 0.3 Hz) driven by white noise,
    // giving a few millimetres of sway, more along the plate than across it.
    std::normal_distribution<double> noise(0.0, 1.0);
    const double dt = 0.005;
    while (m_synthTime < personMs) {
        const double w = 2 * std::numbers::pi * 0.3;
        m_vx += (-w * w * m_sx - 2 * 0.6 * w * m_vx) * dt + 9.0 * std::sqrt(dt) * noise(m_rng);
        m_vy += (-w * w * m_sy - 2 * 0.6 * w * m_vy) * dt + 14.0 * std::sqrt(dt) * noise(m_rng);
        m_sx += m_vx * dt;
        m_sy += m_vy * dt;
        m_synthTime += 5;
    }
    return {personMs, m_sx, m_sy};
}

int64_t TPlatformSimulator::PersonMs(int64_t nowMs) const
{
    const int64_t since =
        m_override == 1 ? nowMs - m_onSince : nowMs - m_firstStreamStart - m_opt.emptyMs;
    return std::max<int64_t>(since, 0);
}

void TPlatformSimulator::AddLean(Lean lean, int64_t nowMs)
{
    // Before anyone stands on the plate the person's clock is at 0; the lean then counts from
    // stepping on.
    lean.startMs += PersonOnBoard(nowMs) ? PersonMs(nowMs) : 0;
    m_opt.leans.push_back(lean);
}

CopPoint TPlatformSimulator::CopNow(int64_t nowMs)
{
    if (!PersonOnBoard(nowMs))
        return {nowMs, 0, 0};
    const int64_t t = PersonMs(nowMs);
    CopPoint p = CopAt(t);
    for (const Lean& lean : m_opt.leans) {
        const CopPoint d = LeanOffset(lean, t);
        p.xMm += d.xMm;
        p.yMm += d.yMm;
    }
    return p;
}

std::string TPlatformSimulator::Frame(int64_t streamMs, int64_t nowMs)
{
    const bool onBoard = PersonOnBoard(nowMs);
    const CopPoint p = CopNow(nowMs);
    std::array<int, 4> counts = CountsFor(p.xMm, p.yMm, onBoard); // lo, ro, lu, ru
    // Sensor noise for the synthetic course and the empty plate; a recording carries its own,
    // and more on top would inflate its sway path.
    if (m_opt.course.empty() || !onBoard) {
        std::uniform_int_distribution<int> jitter(-1, 1);
        for (int& c : counts)
            c += jitter(m_rng);
    }
    // Wire order is channels 1..4: lu, ru, ro, lo; the host adds the channel offsets back.
    const int wire[4] = {counts[2] - m_opt.channelOffsets[0], counts[3] - m_opt.channelOffsets[1],
                         counts[1] - m_opt.channelOffsets[2], counts[0] - m_opt.channelOffsets[3]};
    std::string f;
    f.push_back('\x90');
    AppendHex(f, static_cast<unsigned>((streamMs / 5) % 200), 2);
    for (const int v : wire)
        AppendHex(f, static_cast<unsigned>(std::clamp(v, 1, 0xFFF)), 3);
    f.push_back(kCr);

    if (m_opt.garbleShare > 0 &&
        std::uniform_real_distribution<double>(0, 1)(m_rng) < m_opt.garbleShare) {
        std::uniform_int_distribution<size_t> pos(1, f.size() - 2);
        switch (std::uniform_int_distribution<int>(0, 3)(m_rng)) {
        case 0:
            f[pos(m_rng)] = 'G';
            break; // not a hex digit
        case 1:
            f.back() = 'X';
            break; // no CR at the end
        case 2:
            f.resize(pos(m_rng));
            break; // broken off
        default:
            f.replace(3, 3, "000");
            break; // a zero count
        }
    }
    return f;
}

std::string TPlatformSimulator::Advance(int64_t nowMs)
{
    std::string out;
    if (m_intervalMs <= 0 || m_streamStart < 0)
        return out;
    const int64_t streamNow = nowMs - m_streamStart;
    // Never more than a second of backlog: a host that stopped reading loses frames, as on
    // a real line whose buffer overflows.
    if (streamNow - m_nextFrame > 1000)
        m_nextFrame = streamNow - streamNow % m_intervalMs;
    while (m_nextFrame <= streamNow) {
        out += Frame(m_nextFrame, m_streamStart + m_nextFrame);
        m_nextFrame += m_intervalMs;
        ++m_framesSent;
    }
    return out;
}

} // namespace ostiv::sim
