#include "platform/os/services.h"

#include <atomic>

#include "platform/os/posix_services.h"

namespace os {
namespace {

std::atomic<Services*> installed{nullptr};

// Created on first use and never destroyed, so that code running during
// process exit still finds it.
Services& MachineServices() {
  static Services* const machine = new PosixServices();
  return *machine;
}

}  // namespace

Services& services() {
  Services* s = installed.load(std::memory_order_acquire);
  return s != nullptr ? *s : MachineServices();
}

ScopedServices::ScopedServices(Services& replacement)
    : previous_(installed.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedServices::~ScopedServices() { installed.store(previous_, std::memory_order_release); }

}  // namespace os
