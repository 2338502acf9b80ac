<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="monologue.title">
        <source>Monologue</source>
        <translation>Monologue</translation>
    </message>
    <message id="monologue.empty_state">
        <source>Press Start and speak into your microphone.
Your words appear here as you talk.</source>
        <translation>Press Start and speak into your microphone.
Your words appear here as you talk.</translation>
    </message>
    <message id="monologue.save_error">
        <source>The monologue could not be saved.</source>
        <translation>The monologue could not be saved.</translation>
    </message>
</context>
</TS>
