#pragma once

// Link tests enable real Link sessions, which multicast on every interface that is up. They run only where
// the network has nothing but loopback: a private namespace made by tools/netns-run.sh.

#include <ifaddrs.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace velmo::test {

inline bool onlyLoopbackInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool onlyLoopback = true;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (std::strcmp(entry->ifa_name, "lo") != 0) {
            onlyLoopback = false;
        }
    }
    freeifaddrs(list);
    return onlyLoopback;
}

// The first process's namespace is the host's (when it can be read at all).
inline bool inPrivateNetworkNamespace() {
    struct stat own {};
    struct stat host {};
    if (stat("/proc/self/ns/net", &own) != 0) {
        return false;
    }
    if (stat("/proc/1/ns/net", &host) != 0) {
        return true;
    }
    return own.st_ino != host.st_ino || own.st_dev != host.st_dev;
}

inline bool safeToEnableLink() {
    return onlyLoopbackInterfaces() && inPrivateNetworkNamespace();
}

}  // namespace velmo::test
