/*
 * Keeps one process-wide flag that starts false and, once set, stays set.
 */
#include "support/process/terminal.h"

#include <atomic>

namespace tovik {

namespace {

std::atomic<bool> settings_kept{false};

}  // namespace

// Relaxed order: seeing the flag set promises nothing about other memory.
void keep_terminal_settings_for_commands() noexcept { settings_kept.store(true, std::memory_order_relaxed); }

bool terminal_settings_kept() noexcept { return settings_kept.load(std::memory_order_relaxed); }

}  // namespace tovik
