<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="monologue.title">
        <source>Monologue</source>
        <translation>モノローグ</translation>
    </message>
    <message id="monologue.empty_state">
        <source>Press Start and speak into your microphone.
Your words appear here as you talk.</source>
        <translation>「開始」を押して、マイクに向かって話してください。
話した内容がここに表示されます。</translation>
    </message>
    <message id="monologue.save_error">
        <source>The monologue could not be saved.</source>
        <translation>モノローグを保存できませんでした。</translation>
    </message>
</context>
</TS>
