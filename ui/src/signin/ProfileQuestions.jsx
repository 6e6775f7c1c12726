import { pickText } from '../app/text.js';
import { JOB_CHOICES, SOURCE_CHOICES, STUDIO_CLIENT_CHOICES, toggleAnswer } from './choices.js';

function ChipRow({ language, choices, member, value, onChange }) {
  return (
    <div className="chips">
      {choices.map(([vi, en]) => (
        <button
          key={vi}
          type="button"
          className={value[member] === vi ? 'on' : undefined}
          onClick={() => onChange(toggleAnswer(value, member, vi))}
        >
          {pickText(language, vi, en)}
        </button>
      ))}
    </div>
  );
}

// The first-run questionnaire beside the sign-in and welcome cards.
export function ProfileQuestions({ language, value, onChange }) {
  const t = (vi, en) => pickText(language, vi, en);
  const row = (choices, member) => (
    <ChipRow language={language} choices={choices} member={member} value={value} onChange={onChange} />
  );
  return (
    <section className="profile-ask">
      <div className="pa-head">
        <b>{t('Làm quen chút nhé', 'Nice to meet you')}</b>
        <span>{t('không bắt buộc', 'optional')}</span>
      </div>
      <p>
        {t(
          'Thông tin này giúp Ovlen tối ưu trải nghiệm cho bạn tốt hơn. Nếu được, dành 1 phút cho tụi mình biết nhé!',
          "This helps Ovlen make things better for you. If you have a minute, we'd love to know!",
        )}
      </p>
      <h5>{t('Bạn làm nghề gì?', 'What do you do?')}</h5>
      {row(JOB_CHOICES, 'job')}
      <h5>{t('Bạn biết Ovlen từ đâu?', 'How did you hear about Ovlen?')}</h5>
      {row(SOURCE_CHOICES, 'source')}
      <h5>{t('Bạn có nhận thu/mix cho khách không?', 'Do you record or mix for clients?')}</h5>
      {row(STUDIO_CLIENT_CHOICES, 'studio_clients')}
      {value.job && value.source && value.studio_clients && (
        <div className="pa-thanks">{t('Cảm ơn bạn nhiều!', 'Thank you!')}</div>
      )}
    </section>
  );
}
