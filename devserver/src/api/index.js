// Every API area, one module each; new areas are added to this list.
import appReleases from './app.js';
import login from './login.js';
import manage from './manage.js';
import backups from './backups.js';
import moderation from './moderation.js';
import privateMedia from './private_media.js';
import privateRelay from './private_relay.js';
import profile from './profile.js';
import room from './room.js';
import roomState from './room_state.js';
import rooms from './rooms.js';
import rtc from './rtc.js';
import uploads from './uploads.js';
import video from './video.js';
import voice from './voice.js';
import roomGate from './room_gate.js';
import roomAccount from './room_account.js';
import gifts from './gifts.js';
import games from './games.js';
import gamesOfficial from './games_official.js';
import gamesPartners from './games_partners.js';
import gamesTournaments from './games_tournaments.js';
import gamesOfficialTournaments from './games_official_tournaments.js';
import roomImages from './room_images.js';
import social from './social.js';
import votes from './votes.js';
import roomSettings from './room_settings.js';

export const apiModules = [rooms, login, room, roomState, appReleases, rtc, uploads, voice, manage, privateRelay,
  privateMedia, roomGate, roomAccount, profile, video, moderation, backups,
  roomImages, social, votes, gifts, games, gamesOfficial, gamesPartners, gamesTournaments,
  gamesOfficialTournaments, roomSettings];
