#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "TokvaneCore/Foundation/ByteBudget.hpp"

namespace tokvane {
namespace {

using namespace std::chrono_literals;

TEST(ByteBudget, TakesWhatFitsAndALargerRequestOnlyAlone) {
  ByteBudget budget(100);
  EXPECT_TRUE(budget.tryAcquire(60));
  EXPECT_TRUE(budget.tryAcquire(40));
  EXPECT_FALSE(budget.tryAcquire(1));
  budget.release(40);
  EXPECT_FALSE(budget.tryAcquire(150));  // larger than the whole budget, and not alone
  budget.release(60);
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_TRUE(budget.tryAcquire(150));  // alone, it goes
  EXPECT_FALSE(budget.tryAcquire(1));
  budget.release(150);
  EXPECT_EQ(budget.peak(), 150u);
  EXPECT_TRUE(budget.tryAcquire(0));
}

TEST(ByteBudget, AWaitingRequestIsServedFirst) {
  ByteBudget budget(100);
  budget.acquire(80);
  std::atomic<bool> served = false;
  std::thread waiter([&] {
    budget.acquire(50);
    served = true;
  });
  // Once the waiter has queued, a try that would fit beside the 80 fails.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool queued = false;
  while (!queued && std::chrono::steady_clock::now() < deadline) {
    queued = !budget.tryAcquire(10);
    if (!queued) {
      budget.release(10);
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_TRUE(queued) << "a try passes over the waiting request";
  EXPECT_FALSE(served);
  budget.release(80);
  waiter.join();
  EXPECT_TRUE(served);
  EXPECT_EQ(budget.held(), 50u);
}

TEST(ByteBudget, ThreadsTogetherNeverHoldMoreThanTheTotal) {
  ByteBudget budget(1000);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&budget, t] {
      for (size_t i = 0; i < 200; ++i) {
        const size_t bytes = 100 + (t * 37 + i * 53) % 600;
        budget.acquire(bytes);
        std::this_thread::yield();
        budget.release(bytes);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(budget.peak(), 1000u);
  EXPECT_EQ(budget.held(), 0u);
}

TEST(ByteShare, HoldsGrowsShrinksAndGivesBackWhenItGoes) {
  ByteBudget budget(100);
  {
    ByteShare share(&budget);
    EXPECT_TRUE(share.resize(70));
    EXPECT_FALSE(share.resize(120));  // 50 more do not fit beside the 70
    EXPECT_EQ(share.bytes(), 70u);
    EXPECT_TRUE(share.resize(30));
    EXPECT_EQ(budget.held(), 30u);
    share.wait(120);  // gives back its 30 first, then goes alone
    EXPECT_EQ(budget.held(), 120u);
    ByteShare moved(std::move(share));
    // What a moved-from share holds is part of its contract: nothing.
    EXPECT_EQ(share.bytes(), 0u);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.bytes(), 120u);
  }
  EXPECT_EQ(budget.held(), 0u);

  // Without a budget a share holds nothing and never waits.
  ByteShare none;
  EXPECT_TRUE(none.resize(1u << 30));
  none.wait(1u << 30);
  EXPECT_EQ(none.bytes(), 0u);
}

}  // namespace
}  // namespace tokvane
