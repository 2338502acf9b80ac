<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="preset.bilingual">
        <source>Bilingual (Japanese and English)</source>
        <translation>バイリンガル（日本語と英語）</translation>
    </message>
    <message id="preset.japanese_formal">
        <source>Japanese, formal</source>
        <translation>日本語（丁寧）</translation>
    </message>
    <message id="preset.japanese_casual">
        <source>Japanese, casual</source>
        <translation>日本語（カジュアル）</translation>
    </message>
    <message id="preset.japanese_technical">
        <source>Japanese, technical</source>
        <translation>日本語（技術用語）</translation>
    </message>
    <message id="preset.english">
        <source>English</source>
        <translation>英語</translation>
    </message>
    <message id="preset.custom">
        <source>Custom</source>
        <translation>カスタム</translation>
    </message>
    <message id="prompt.preset_header">
        <source>Prompt preset</source>
        <translation>プロンプトのプリセット</translation>
    </message>
    <message id="prompt.text_header">
        <source>Custom prompt</source>
        <translation>カスタムプロンプト</translation>
    </message>
    <message id="prompt.text_footer">
        <source>Sent with every transcription to set its style, script and vocabulary. Only the custom preset uses this text.</source>
        <translation>文字起こしのたびに送られ、文体・表記・語彙を方向づけます。このテキストを使うのはカスタムのプリセットだけです。</translation>
    </message>
    <message id="prompt.custom_placeholder">
        <source>Write a sample sentence in the style you want…</source>
        <translation>望む文体で例文を書いてください…</translation>
    </message>
    <message id="prompt.current_label">
        <source>Current prompt</source>
        <translation>現在のプロンプト</translation>
    </message>
    <message id="prompt.token_count %d" numerus="yes">
        <source>about %n tokens</source>
        <translation>
            <numerusform>約 %n トークン</numerusform>
        </translation>
    </message>
    <message id="prompt.preview_header">
        <source>Preview</source>
        <translation>プレビュー</translation>
    </message>
    <message id="engine_settings.apple_header">
        <source>Speech models for live transcription</source>
        <translation>ライブ文字起こしの音声モデル</translation>
    </message>
    <message id="engine_settings.apple_unavailable">
        <source>This desktop has no on-device live speech recogniser, so there are no speech models to manage.</source>
        <translation>このデスクトップには端末上のライブ音声認識がないため、管理する音声モデルはありません。</translation>
    </message>
    <message id="engine_settings.apple_footer">
        <source>Live transcription of meetings and monologues on this computer needs the speech model of the language spoken.</source>
        <translation>このコンピューター上で会議やモノローグをライブ文字起こしするには、話す言語の音声モデルが必要です。</translation>
    </message>
    <message id="engine_settings.translation_header">
        <source>Translation language packs</source>
        <translation>翻訳の言語パック</translation>
    </message>
    <message id="engine_settings.translation_unavailable">
        <source>This desktop has no on-device translation engine, so live translation is not available.</source>
        <translation>このデスクトップには端末上の翻訳エンジンがないため、ライブ翻訳は使えません。</translation>
    </message>
    <message id="engine_settings.translation_footer">
        <source>Live translation from Japanese into a language needs that language's pack.</source>
        <translation>日本語から他の言語へのライブ翻訳には、その言語のパックが必要です。</translation>
    </message>
    <message id="asset.ready">
        <source>Installed</source>
        <translation>インストール済み</translation>
    </message>
    <message id="asset.downloading">
        <source>Downloading…</source>
        <translation>ダウンロード中…</translation>
    </message>
    <message id="asset.download_required">
        <source>Not installed</source>
        <translation>未インストール</translation>
    </message>
    <message id="asset.unavailable">
        <source>Unavailable</source>
        <translation>利用不可</translation>
    </message>
    <message id="asset.download">
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message id="asset.download_failed %1">
        <source>Download failed: %1</source>
        <translation>ダウンロードに失敗しました: %1</translation>
    </message>
</context>
</TS>
