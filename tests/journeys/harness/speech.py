"""Speech the journeys play: espeak-ng sentences, played with paplay into the microphone's feed
(the null sink "micsink", whose monitor is the microphone) or into the default sink that stands
for the computer's audio ("testsink").

The loopback service can recognise the speech again: `Speech.find_in(wav)` tells where a
sentence lies in an uploaded recording by normalised cross-correlation against the sentence
resampled to the recording's rate (the same samples up to resampling give a peak near 1;
other speech or silence stays far below), and `transcriber()` answers a recording with the
sentences found in it, in the order they were spoken.
"""

import io
import subprocess
import wave
from pathlib import Path

import numpy

MICROPHONE = "micsink"
SYSTEM_AUDIO = "testsink"
MATCH = 0.6  # a correlation peak above this is the sentence; other speech stays near 0.2


def read_wav(data):
    """(samples as float mono, rate) of WAV bytes or a path."""
    source = io.BytesIO(data) if isinstance(data, (bytes, bytearray)) else open(data, "rb")
    with wave.open(source, "rb") as wav:
        rate, channels, width = wav.getframerate(), wav.getnchannels(), wav.getsampwidth()
        frames = wav.readframes(wav.getnframes())
    if width != 2:
        raise ValueError(f"{width * 8}-bit WAV is not read here")
    samples = numpy.frombuffer(frames, dtype="<i2").astype(numpy.float64)
    if channels > 1:
        samples = samples.reshape(-1, channels).mean(axis=1)
    return samples, rate


class Speech:
    def __init__(self, folder, name, text, voice="en"):
        self.text = text
        self.voice = voice
        self.path = Path(folder) / f"{name}.wav"
        subprocess.run(["espeak-ng", "-v", voice, "-s", "160", "-w", str(self.path), text], check=True)
        self.samples, self.rate = read_wav(self.path)
        self._at_rate = {}

    @property
    def seconds(self):
        return len(self.samples) / self.rate

    def at_rate(self, rate):
        if rate not in self._at_rate:
            resampled = self.path.with_suffix(f".{rate}.wav")
            subprocess.run(["sox", str(self.path), "-r", str(rate), str(resampled)], check=True)
            self._at_rate[rate] = read_wav(resampled)[0]
        return self._at_rate[rate]

    def find_in(self, wav):
        """(peak correlation, start in seconds) of this sentence in the WAV recording."""
        recording, rate = read_wav(wav)
        return correlate(recording, self.at_rate(rate), rate)


def correlate(recording, sentence, rate):
    sentence = _trimmed(sentence)
    if len(recording) == 0 or len(sentence) == 0:
        return 0.0, 0.0
    # A sentence cut off at the recording's end still matches on the part that is there.
    padded = numpy.concatenate([recording, numpy.zeros(len(sentence))])
    size = 1 << int(numpy.ceil(numpy.log2(len(padded) + len(sentence))))
    product = numpy.fft.irfft(numpy.fft.rfft(padded, size) * numpy.conj(numpy.fft.rfft(sentence, size)), size)
    product = product[: len(padded) - len(sentence) + 1]
    energy = numpy.concatenate([[0.0], numpy.cumsum(padded ** 2)])
    window = energy[len(sentence):] - energy[: -len(sentence)]
    window = window[: len(product)]
    norm = numpy.sqrt(numpy.maximum(window, 1e-9)) * numpy.sqrt(numpy.sum(sentence ** 2))
    score = product / norm
    # Only places where the recording holds sound count (silence divides by almost nothing).
    score[window < 1e-3 * numpy.max(window)] = 0
    best = int(numpy.argmax(score))
    return float(score[best]), best / rate


def _trimmed(samples):
    loud = numpy.nonzero(numpy.abs(samples) > 0.02 * numpy.max(numpy.abs(samples)))[0]
    return samples[loud[0]: loud[-1] + 1] if len(loud) else samples


def play(desktop, speech, sink=MICROPHONE):
    """Plays the sentence into the sink and returns once it has been played whole."""
    play_file(desktop, speech.path, sink)


def play_file(desktop, path, sink=MICROPHONE):
    """Plays any WAV file (a pause of silence, say) into the sink, whole."""
    subprocess.run(["paplay", f"--device={sink}", str(path)], env=desktop.environment(), check=True)


def play_in_background(desktop, speech, sink=MICROPHONE):
    return subprocess.Popen(["paplay", f"--device={sink}", str(speech.path)], env=desktop.environment())


def transcriber(sentences):
    """A transcription responder: the texts of the sentences heard in the upload, in order."""
    from .service import Reply

    def answer(request):
        found = []
        for sentence in sentences:
            score, start = sentence.find_in(request.audio)
            if score >= MATCH:
                found.append((start, sentence.text))
        return Reply(text=" ".join(text for _, text in sorted(found)))

    return answer
