#pragma once

// Linux only.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While this lives, permission bits hold for the calling thread even when it runs as root: the
// capabilities that let root past them leave its effective set, and come back at the end. Any
// other user is bound by the bits anyway, and nothing changes for it.
class BoundByPermissions {
public:
    BoundByPermissions() {
        m_held = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_held) return;
        __user_cap_data_struct bound[2] = {m_saved[0], m_saved[1]};
        bound[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        m_held = ::syscall(SYS_capset, &m_header, bound) == 0;
    }
    ~BoundByPermissions() {
        if (m_held) ::syscall(SYS_capset, &m_header, m_saved);
    }
    BoundByPermissions(const BoundByPermissions&) = delete;
    BoundByPermissions& operator=(const BoundByPermissions&) = delete;

    bool Held() const { return m_held; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};
