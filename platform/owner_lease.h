#pragma once

#include <atomic>
#include <thread>

namespace trobe::platform
{
// What a worker may use of its owner only while the owner lives: the owner's parameter tree, a
// callback into the owner. The worker borrows it for a stretch that never waits on anything (no
// system call, no lock another thread holds for long); the owner's close revokes it, waiting at
// most for the borrows in progress, and every later borrow fails. Borrows nest. Worker and message
// threads; never the audio thread, which only runs while its owner lives anyway.
class OwnerLease
{
public:
    class Borrow
    {
    public:
        Borrow (Borrow&& other) noexcept : lease (other.lease) { other.lease = nullptr; }
        Borrow& operator= (Borrow&&) = delete;
        ~Borrow()
        {
            if (lease != nullptr) lease->borrowers.fetch_sub (1, std::memory_order_release);
        }
        // The owner still lives: what it lent may be used until this ends.
        explicit operator bool() const noexcept { return lease != nullptr; }

    private:
        friend class OwnerLease;
        explicit Borrow (const OwnerLease* l) noexcept : lease (l) {}
        const OwnerLease* lease;
    };

    [[nodiscard]] Borrow borrow() const noexcept
    {
        // Counted first, then checked; revoke clears first, then counts: one always sees the other.
        borrowers.fetch_add (1, std::memory_order_seq_cst);
        if (alive.load (std::memory_order_seq_cst)) return Borrow (this);
        borrowers.fetch_sub (1, std::memory_order_release);
        return Borrow (nullptr);
    }

    // The owner's close: from here no borrow succeeds; returns once those in progress ended.
    void revoke() noexcept
    {
        alive.store (false, std::memory_order_seq_cst);
        while (borrowers.load (std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }

    bool revoked() const noexcept { return !alive.load (std::memory_order_acquire); }

private:
    std::atomic<bool> alive{true};
    mutable std::atomic<int> borrowers{0};
};
} // namespace trobe::platform
