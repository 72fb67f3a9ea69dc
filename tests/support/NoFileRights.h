#pragma once
// Files as an ordinary user meets them, for tests that may run as root: root reads and writes
// whatever the permission bits say, so a guard takes the file-access overrides out of the calling
// thread's effective capabilities for its life (they stay permitted and come back at its end).
// Threads started meanwhile inherit the reduced set. For a test not run as root nothing changes.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class NoFileRights {
public:
    NoFileRights() {
        if (::geteuid() != 0) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        dropped_ = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~NoFileRights() {
        if (!dropped_) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, saved_);
    }
    NoFileRights(const NoFileRights&) = delete;
    NoFileRights& operator=(const NoFileRights&) = delete;

private:
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// Makes the file another user's, readable by that user only (mode 0600), as a file of another
// account is; where this process may not give files away, a file of mode 0000. Read under
// NoFileRights, its opening fails with EACCES.
inline bool MakeAnotherUsersFile(const std::string& path) {
    if (::chown(path.c_str(), 65534, 65534) == 0) return ::chmod(path.c_str(), 0600) == 0;
    return ::chmod(path.c_str(), 0) == 0;
}

}  // namespace testsupport
