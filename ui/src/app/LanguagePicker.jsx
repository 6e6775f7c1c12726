const LANGUAGES = [
  ['vi', 'Tiếng Việt'],
  ['en', 'English'],
];

// The language choice of the sign-in and welcome cards. Its labels are the
// same in both languages.
export function LanguagePicker({ language, onChange }) {
  const current = language === 'en' ? 'en' : 'vi';
  return (
    <div className="lang-pick">
      <span>Ngôn ngữ · Language</span>
      <div className="seg-2">
        {LANGUAGES.map(([key, label]) => (
          <button key={key} type="button" className={key === current ? 'on' : undefined} onClick={() => onChange(key)}>
            <i className="hw-led" />
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}
