// The first-run questions. Each row is [Vietnamese label, English label]; the
// Vietnamese label is also the value stored and sent, whatever the language.

export const JOB_CHOICES = [
  ['Kỹ sư mix/master', 'Mix/master engineer'],
  ['Producer/beatmaker', 'Producer/beatmaker'],
  ['Ca sĩ/rapper', 'Singer/rapper'],
  ['Nhạc công', 'Musician'],
  ['Làm content/stream', 'Content creator/streamer'],
  ['Chơi cho vui', 'Just for fun'],
  ['Khác', 'Other'],
];

export const SOURCE_CHOICES = [
  ['YouTube', 'YouTube'],
  ['Facebook', 'Facebook'],
  ['TikTok', 'TikTok'],
  ['Bạn bè giới thiệu', 'A friend'],
  ['Google', 'Google'],
  ['Lớp học/khoá học', 'A class/course'],
  ['Khác', 'Other'],
];

export const STUDIO_CLIENT_CHOICES = [
  ['Không', 'No'],
  ['Có, dưới 20 khách/tháng', 'Yes, under 20 clients a month'],
  ['Có, 20–100 khách/tháng', 'Yes, 20–100 clients a month'],
  ['Có, trên 100 khách/tháng', 'Yes, over 100 clients a month'],
];

export const EMPTY_PROFILE = Object.freeze({ job: '', source: '', studio_clients: '' });

// A chip press: choosing the current answer again clears it.
export function toggleAnswer(profile, member, value) {
  return { ...profile, [member]: profile[member] === value ? '' : value };
}
