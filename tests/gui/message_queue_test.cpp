#include "gui/message_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the x of every message it handles; can post a message or the quit request while handling.
class CRecordingTarget : public CMessageTargetInterface {
public:
    enum class Reaction { None, PostAgain, PostQuit };

    explicit CRecordingTarget(CMessageQueue& queue, Reaction reaction = Reaction::None)
        : queue(queue), reaction(reaction)
    {}

    MessageResult HandleMessage(const WindowMessage& message) override
    {
        handled.push_back(message.x);
        if (reaction == Reaction::PostAgain)
            queue.Post(this, Move(message.x + 1));
        if (reaction == Reaction::PostQuit)
            queue.PostQuit();
        return MessageResult::Handled;
    }

    static WindowMessage Move(int32_t x)
    {
        WindowMessage message;
        message.kind = MessageKind::MouseMove;
        message.x = x;
        return message;
    }

    std::vector<int32_t> handled;

private:
    CMessageQueue& queue;
    Reaction reaction;
};

TEST(MessageQueue, DispatchesInOrderAndStopsAtTheQuitRequest)
{
    CMessageQueue queue;
    CRecordingTarget target(queue);
    EXPECT_FALSE(queue.Dispatch());  // empty

    queue.Post(&target, CRecordingTarget::Move(1));
    queue.Post(&target, CRecordingTarget::Move(2));
    queue.PostQuit();
    queue.Post(&target, CRecordingTarget::Move(3));
    EXPECT_TRUE(queue.Dispatch());
    EXPECT_EQ(target.handled, (std::vector<int32_t>{1, 2}));
    // What stood behind the quit request waits for the next call.
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_FALSE(queue.Dispatch());
    EXPECT_EQ(target.handled, (std::vector<int32_t>{1, 2, 3}));
    queue.Post(nullptr, CRecordingTarget::Move(4));  // no target: nothing is queued
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(MessageQueue, WhatHandlersPostWaitsForTheNextCallButAQuitEndsThisOne)
{
    CMessageQueue queue;
    // A handler that posts on every message cannot keep a call from returning.
    CRecordingTarget echo(queue, CRecordingTarget::Reaction::PostAgain);
    queue.Post(&echo, CRecordingTarget::Move(10));
    EXPECT_FALSE(queue.Dispatch());
    EXPECT_FALSE(queue.Dispatch());
    EXPECT_EQ(echo.handled, (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(queue.Size(), 1u);
    queue.Clear();

    // A quit request posted by the last handler is reported by the same call.
    CRecordingTarget closing(queue, CRecordingTarget::Reaction::PostQuit);
    queue.Post(&closing, CRecordingTarget::Move(20));
    EXPECT_TRUE(queue.Dispatch());
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(MessageQueue, ForgetDropsOnlyTheMessagesOfOneTarget)
{
    CMessageQueue queue;
    CRecordingTarget staying(queue);
    CRecordingTarget leaving(queue);
    queue.Post(&leaving, CRecordingTarget::Move(1));
    queue.Post(&staying, CRecordingTarget::Move(2));
    queue.PostQuit();
    queue.Post(&leaving, CRecordingTarget::Move(3));
    queue.Forget(&leaving);
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_TRUE(queue.Dispatch());
    EXPECT_EQ(staying.handled, (std::vector<int32_t>{2}));
    EXPECT_TRUE(leaving.handled.empty());
}

}  // namespace
