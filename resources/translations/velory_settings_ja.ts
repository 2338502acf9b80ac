<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="settings.tab_general">
        <source>General</source>
        <translation>一般</translation>
    </message>
    <message id="settings.tab_api">
        <source>API Keys</source>
        <translation>APIキー</translation>
    </message>
    <message id="settings.tab_shortcut">
        <source>Shortcut</source>
        <translation>ショートカット</translation>
    </message>
    <message id="settings.tab_audio">
        <source>Audio</source>
        <translation>オーディオ</translation>
    </message>
    <message id="settings.tab_prompt">
        <source>Prompt</source>
        <translation>プロンプト</translation>
    </message>
    <message id="settings.tab_correction">
        <source>AI Correction</source>
        <translation>AI補正</translation>
    </message>
    <message id="settings.tab_dictionary">
        <source>Dictionary</source>
        <translation>辞書</translation>
    </message>
    <message id="settings.tab_model">
        <source>Model</source>
        <translation>モデル</translation>
    </message>
    <message id="settings.tab_engine">
        <source>Engine &amp; Language</source>
        <translation>エンジンと言語</translation>
    </message>
    <message id="general.launch_header">
        <source>Startup</source>
        <translation>起動</translation>
    </message>
    <message id="general.launch_at_login">
        <source>Launch at login</source>
        <translation>ログイン時に起動</translation>
    </message>
    <message id="general.mode_header">
        <source>Transcription mode</source>
        <translation>文字起こしモード</translation>
    </message>
    <message id="general.mode_label">
        <source>Mode</source>
        <translation>モード</translation>
    </message>
    <message id="general.mode_proxy_footer">
        <source>Your audio goes to the velory service, which transcribes it with Groq and Cloudflare Workers AI.</source>
        <translation>音声は velory サービスに送られ、Groq と Cloudflare Workers AI で文字起こしされます。</translation>
    </message>
    <message id="general.mode_proxy_own_key">
        <source>If the service fails, your own Groq key is used: the audio then goes to Groq directly.</source>
        <translation>サービスが使えないときはあなたの Groq キーを使い、音声を直接 Groq に送ります。</translation>
    </message>
    <message id="general.mode_proxy_own_keys">
        <source>If the service fails, your own Groq key is used, then your OpenAI key: the audio then goes to Groq or OpenAI directly.</source>
        <translation>サービスが使えないときはあなたの Groq キー、次に OpenAI キーを使い、音声を直接 Groq または OpenAI に送ります。</translation>
    </message>
    <message id="general.mode_cloud_footer">
        <source>Your audio goes to Groq with your own API key.</source>
        <translation>音声はあなたの API キーで Groq に送られます。</translation>
    </message>
    <message id="general.mode_cloud_openai">
        <source>If Groq fails, the audio goes to OpenAI with your OpenAI key.</source>
        <translation>Groq が使えないときは、OpenAI キーで音声を OpenAI に送ります。</translation>
    </message>
    <message id="general.mode_local_footer">
        <source>Your audio is transcribed on this computer and never leaves it.</source>
        <translation>音声はこのコンピュータ上で文字起こしされ、外部に送られません。</translation>
    </message>
    <message id="general.mode_offline_on">
        <source>Without a network connection, the on-device model transcribes instead.</source>
        <translation>ネットワークに接続できないときは、このコンピュータのモデルで文字起こしします。</translation>
    </message>
    <message id="general.mode_offline_off">
        <source>Without a network connection, nothing is transcribed.</source>
        <translation>ネットワークに接続できないときは、文字起こしされません。</translation>
    </message>
    <message id="general.mode_correction_proxy">
        <source>AI correction sends the transcript to the velory service and Groq.</source>
        <translation>AI補正では、文字起こし結果を velory サービスと Groq に送ります。</translation>
    </message>
    <message id="general.mode_correction_groq">
        <source>AI correction sends the transcript to Groq.</source>
        <translation>AI補正では、文字起こし結果を Groq に送ります。</translation>
    </message>
    <message id="general.language_header">
        <source>Dictation language</source>
        <translation>音声入力の言語</translation>
    </message>
    <message id="general.language_picker">
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message id="general.language_follow_keyboard">
        <source>Follow the keyboard's input language</source>
        <translation>キーボードの入力言語に合わせる</translation>
    </message>
    <message id="general.language_footer">
        <source>Automatic detection works for most speech; a fixed language is more accurate for short phrases.</source>
        <translation>ほとんどの場合は自動検出で認識できます。短い発話では言語を固定すると精度が上がります。</translation>
    </message>
    <message id="general.language_auto">
        <source>Automatic</source>
        <translation>自動</translation>
    </message>
    <message id="general.model_header">
        <source>Cloud model</source>
        <translation>クラウドモデル</translation>
    </message>
    <message id="general.model_picker">
        <source>Whisper model</source>
        <translation>Whisper モデル</translation>
    </message>
    <message id="whisper-large-v3-turbo">
        <source>whisper-large-v3-turbo</source>
        <translation>whisper-large-v3-turbo</translation>
    </message>
    <message id="whisper-large-v3">
        <source>whisper-large-v3</source>
        <translation>whisper-large-v3</translation>
    </message>
    <message id="general.stats_header">
        <source>Usage</source>
        <translation>利用状況</translation>
    </message>
    <message id="general.stats_today">
        <source>Today</source>
        <translation>今日</translation>
    </message>
    <message id="general.stats_7days">
        <source>Last 7 days</source>
        <translation>過去7日間</translation>
    </message>
    <message id="general.stats_30days">
        <source>Last 30 days</source>
        <translation>過去30日間</translation>
    </message>
    <message id="general.stats_value %d%@" numerus="yes">
        <source>%n times · %@</source>
        <translation>
            <numerusform>%n 回 · %@</numerusform>
        </translation>
    </message>
    <message id="general.app_info_header">
        <source>About</source>
        <translation>このアプリについて</translation>
    </message>
    <message id="general.version_label">
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
    <message id="legal.terms">
        <source>Terms of Use</source>
        <translation>利用規約</translation>
    </message>
    <message id="legal.privacy">
        <source>Privacy Policy</source>
        <translation>プライバシーポリシー</translation>
    </message>
    <message id="legal.refund">
        <source>Refund Policy</source>
        <translation>返金ポリシー</translation>
    </message>
    <message id="legal.tokushoho">
        <source>Notice on Commercial Transactions</source>
        <translation>特定商取引法に基づく表記</translation>
    </message>
    <message id="legal.oss_licenses">
        <source>Third-Party Licences</source>
        <translation>サードパーティライセンス</translation>
    </message>
    <message id="legal.close">
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message id="api.local_mode_active">
        <source>On-device transcription is active.</source>
        <translation>このコンピュータで文字起こししています。</translation>
    </message>
    <message id="api.local_mode_footer">
        <source>No API key is needed in this mode.</source>
        <translation>このモードでは API キーは不要です。</translation>
    </message>
    <message id="api.groq_key_header">
        <source>Groq API key</source>
        <translation>Groq API キー</translation>
    </message>
    <message id="api.groq_console_hint">
        <source>Create a key in the Groq console (console.groq.com).</source>
        <translation>Groq コンソール (console.groq.com) でキーを作成してください。</translation>
    </message>
    <message id="api.openai_key_header">
        <source>OpenAI API key (optional)</source>
        <translation>OpenAI API キー（任意）</translation>
    </message>
    <message id="api.openai_fallback_hint">
        <source>Used only when Groq cannot transcribe.</source>
        <translation>Groq で文字起こしできないときだけ使います。</translation>
    </message>
    <message id="gsk_...">
        <source>gsk_…</source>
        <translation>gsk_…</translation>
    </message>
    <message id="sk-...">
        <source>sk-…</source>
        <translation>sk-…</translation>
    </message>
    <message id="api.save">
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message id="api.key_holds_mask">
        <source>The key contains “•”, a character no key has. Paste the whole key again.</source>
        <translation>キーに「•」が含まれています。キーにこの文字は使われません。キー全体をもう一度貼り付けてください。</translation>
    </message>
    <message id="api.status_saved">
        <source>Saved</source>
        <translation>保存しました</translation>
    </message>
    <message id="api.status_configured">
        <source>Configured</source>
        <translation>設定済み</translation>
    </message>
    <message id="api.status_not_configured">
        <source>Not configured</source>
        <translation>未設定</translation>
    </message>
    <message id="api.openai_not_configured">
        <source>Not configured (optional)</source>
        <translation>未設定（任意）</translation>
    </message>
    <message id="api.proxy_footer">
        <source>The velory service needs your service key. Your own API keys are not used in this mode unless the service fails.</source>
        <translation>velory サービスにはサービスキーが必要です。サービスが使えないとき以外、このモードではあなたの API キーは使いません。</translation>
    </message>
    <message id="api.service_key_header">
        <source>Service key</source>
        <translation>サービスキー</translation>
    </message>
    <message id="api.service_key_entry_header">
        <source>Enter a service key</source>
        <translation>サービスキーを入力</translation>
    </message>
    <message id="api.service_key_placeholder">
        <source>Service key</source>
        <translation>サービスキー</translation>
    </message>
    <message id="api.service_key_stored">
        <source>A service key is stored.</source>
        <translation>サービスキーは保存済みです。</translation>
    </message>
    <message id="api.service_key_missing">
        <source>No service key is stored.</source>
        <translation>サービスキーが保存されていません。</translation>
    </message>
    <message id="correction.enable">
        <source>Correct dictated text with AI</source>
        <translation>音声入力の結果を AI で補正する</translation>
    </message>
    <message id="correction.footer">
        <source>Correction fixes punctuation, filler words and obvious mistakes after each dictation.</source>
        <translation>音声入力のたびに、句読点やフィラー、明らかな誤りを補正します。</translation>
    </message>
    <message id="correction.engine_header">
        <source>Engine</source>
        <translation>エンジン</translation>
    </message>
    <message id="correction.model_header">
        <source>Language model</source>
        <translation>言語モデル</translation>
    </message>
    <message id="correction.model_download">
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message id="correction.model_delete">
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message id="correction.model_footer">
        <source>Runs on this computer with llama.cpp; your text does not leave it.</source>
        <translation>llama.cpp でこのコンピュータ上で動作し、テキストは外部に送られません。</translation>
    </message>
    <message id="correction.model_folder %@">
        <source>Kept in %@.</source>
        <translation>%@ に保存されます。</translation>
    </message>
    <message id="correction.engine_footer">
        <source>The cloud engine sends the text to Groq; the on-device engine keeps it on this computer.</source>
        <translation>クラウドエンジンはテキストを Groq に送ります。オンデバイスエンジンはこのコンピュータ内で処理します。</translation>
    </message>
    <message id="correction.engine_cloud">
        <source>Cloud (Groq)</source>
        <translation>クラウド (Groq)</translation>
    </message>
    <message id="correction.engine_ondevice">
        <source>On-device</source>
        <translation>オンデバイス</translation>
    </message>
    <message id="correction.mode_header">
        <source>Correction mode</source>
        <translation>補正モード</translation>
    </message>
    <message id="correction.mode_cleanup">
        <source>Clean up</source>
        <translation>整える</translation>
    </message>
    <message id="correction.mode_formal">
        <source>Formal</source>
        <translation>丁寧な文体</translation>
    </message>
    <message id="correction.mode_bullets">
        <source>Bullet points</source>
        <translation>箇条書き</translation>
    </message>
    <message id="correction.mode_translate">
        <source>Translate</source>
        <translation>翻訳</translation>
    </message>
    <message id="correction.mode_custom">
        <source>Custom</source>
        <translation>カスタム</translation>
    </message>
    <message id="correction.custom_header">
        <source>Custom instruction</source>
        <translation>カスタム指示</translation>
    </message>
    <message id="correction.custom_footer">
        <source>Used when the Custom mode is chosen.</source>
        <translation>カスタムモードを選んだときに使います。</translation>
    </message>
    <message id="correction.custom_placeholder">
        <source>Describe how the text should be corrected…</source>
        <translation>テキストをどう補正するかを書いてください…</translation>
    </message>
    <message id="correction.ondevice_requires_macos26">
        <source>On-device correction needs a language model on this computer, and this desktop has none.</source>
        <translation>オンデバイス補正にはこのコンピュータ上の言語モデルが必要ですが、このデスクトップにはありません。</translation>
    </message>
    <message id="correction.ondevice_not_eligible">
        <source>This computer cannot run the on-device language model: it needs an x86-64 processor with AVX2, FMA and F16C and the model's memory.</source>
        <translation>このコンピュータではオンデバイス言語モデルを実行できません。AVX2・FMA・F16C に対応した x86-64 プロセッサと、モデルに必要なメモリが要ります。</translation>
    </message>
    <message id="correction.ondevice_not_enabled">
        <source>The on-device language model is switched off.</source>
        <translation>オンデバイス言語モデルがオフになっています。</translation>
    </message>
    <message id="correction.ondevice_not_ready">
        <source>Download the language model below to correct on this computer; once downloaded it loads on first use.</source>
        <translation>このコンピュータで補正するには、下の言語モデルをダウンロードしてください。ダウンロード後、最初に使うときに読み込まれます。</translation>
    </message>
    <message id="correction.ondevice_unavailable">
        <source>The on-device language model is not available.</source>
        <translation>オンデバイス言語モデルを利用できません。</translation>
    </message>
    <message id="correction.needs_groq_key">
        <source>Cloud correction needs a Groq API key. Add one in the API Keys tab.</source>
        <translation>クラウド補正には Groq API キーが必要です。APIキータブで追加してください。</translation>
    </message>
    <message id="correction.needs_service_key">
        <source>Cloud correction needs your service key. Add it in the API Keys tab.</source>
        <translation>クラウド補正にはサービスキーが必要です。APIキータブで追加してください。</translation>
    </message>
    <message id="general.mode_offline_needs_model">
        <source>Without a network connection the on-device model would transcribe instead, but no model is downloaded yet: download one first.</source>
        <translation>ネットワークに接続できないときはこのコンピュータのモデルで文字起こししますが、まだモデルがダウンロードされていません。先にダウンロードしてください。</translation>
    </message>
    <message id="general.open_model_tab">
        <source>Download a Model…</source>
        <translation>モデルをダウンロード…</translation>
    </message>
</context>
</TS>
