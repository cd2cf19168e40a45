#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// The peak resident memory of this process since the last Reset, from the kernel's own
// high-water mark, so a short spike between two samples is not missed.
class PeakMemory {
public:
    PeakMemory() { Reset(); }

    // Starts the high-water mark again at the present size.
    void Reset() {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_start = Field("VmRSS:");
    }
    // Bytes the peak rose above the size at Reset.
    std::int64_t GrowthBytes() const { return Field("VmHWM:") - m_start; }

private:
    static std::int64_t Field(const std::string& name) {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word) {
            if (word == name) {
                std::int64_t kib = 0;
                status >> kib;
                return kib * 1024;
            }
        }
        return 0;
    }

    std::int64_t m_start = 0;
};
