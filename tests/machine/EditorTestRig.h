#pragma once

#include "machine/VantorelAudioProcessor.h"
#include "support/EditorWindowRig.h"
#include "support/MessagePump.h"
#include "support/VirtualDisplay.h"

namespace vantorel::machine::test
{

using vantorel::test::AudioRunner;
using vantorel::test::childWithId;
using vantorel::test::openEditorWindow;
using vantorel::test::pumpFor;
using vantorel::test::pumpUntil;
using vantorel::test::rigBlockSize;
using vantorel::test::rigSampleRate;
using vantorel::test::uiWaitMs;

} // namespace vantorel::machine::test
