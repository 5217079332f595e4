#pragma once

#include "platform/serial_port.h"
#include "tools/platform_sim/platform_simulator.h"

#include <algorithm>
#include <string>

namespace ostiv::sim {

// An in-memory line to a simulated platform, on a clock the owner moves (`now`, in ms): the
// platform link runs against it without any device or real time passing.
class TSimulatedSerialDevice final : public TSerialDevice
{
public:
    explicit TSimulatedSerialDevice(SimOptions opt, std::string portName = "sim")
        : m_sim(std::move(opt)), m_name(std::move(portName))
    {
    }
    bool Open(const std::string& name, int baud) override
    {
        ++opens;
        if (name != m_name)
            return false;
        m_baud = baud;
        m_open = true;
        return true;
    }
    void Close() override
    {
        m_open = false;
        m_sim.Reset();
        m_rx.clear();
    }
    long Read(uint8_t* buffer, size_t size) override
    {
        if (!m_open)
            return -1;
        // A silent line: the platform's clock and counter run on, its frames are lost.
        const std::string due = m_sim.Advance(now);
        if (!silent)
            m_rx += due;
        const size_t n = std::min(size, m_rx.size());
        std::copy_n(m_rx.begin(), n, buffer);
        m_rx.erase(0, n);
        return static_cast<long>(n);
    }
    void Write(std::string_view bytes) override
    {
        written += bytes;
        if (m_open)
            m_rx += m_sim.Receive(bytes, m_baud, now);
    }
    // Bytes as if the platform had sent them (key messages, broken frames).
    void Inject(const std::string& bytes) { m_rx += bytes; }
    TPlatformSimulator& Simulator() { return m_sim; }

    int64_t now = 0;
    bool silent = false;
    int opens = 0;
    std::string written;

private:
    TPlatformSimulator m_sim;
    std::string m_name;
    std::string m_rx;
    int m_baud = 0;
    bool m_open = false;
};

} // namespace ostiv::sim
