// OpenMpWaitPolicy: keeps whisper.cpp's idle decoding threads from spinning. ggml runs its
// threads through OpenMP, and libgomp's default lets a thread that waits for work spin for
// a long while before it sleeps. A live transcription decodes every second or so, and the
// spinning threads then compete with the decode itself and with everything else on the
// desktop: on an 8-core machine a 5-s decode took up to 17 times longer than with waiting
// threads asleep.
//
// libgomp reads OMP_WAIT_POLICY once, when it is loaded, before main() runs. A program that
// links this file sets it earlier still, from its .preinit_array; should that not have run,
// the process sets it and starts itself again. A value the user set is kept.
#pragma once

namespace velory::whisper {

// Call first thing in main() (the call also links the early setting into the program). When
// OMP_WAIT_POLICY is still unset it sets it to PASSIVE and replaces the process with a fresh
// start of the same program and arguments; it returns only when nothing needs doing or the
// restart failed (the program then runs as it is).
void ensurePassiveOpenMpWaiting(char** argv);

}  // namespace velory::whisper
